#include "framework/random.h"
