#include "services/input/input.h"
