#include "coprocessor_commands.h"
