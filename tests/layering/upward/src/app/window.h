#pragma once
// The window, over the page below it.

#include "engine/page.h"
