#include "framework/log.h"
