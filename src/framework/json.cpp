#include "framework/json.h"
