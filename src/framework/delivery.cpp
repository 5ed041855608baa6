#include "framework/delivery.h"
