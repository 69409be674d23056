// Math functions used within the framework but not exported.
#pragma once

#include "hux/Math.h"

extern "C" {

float qorHuxAsinf(float x);
float qorHuxAtanf(float x);
float qorHuxExpf(float x);

}  // extern "C"
