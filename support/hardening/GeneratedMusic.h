// The generated music lives with the other music made in code.
#pragma once

#include "../music/GeneratedMusic.h"
