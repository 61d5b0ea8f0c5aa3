#pragma once
// Includes the window from below it: the layering check must fail here.

#include "app/window.h"
