#include "coprocessor/coprocessor.h"
