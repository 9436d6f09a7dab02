// Joining texts now lives with the other text helpers.
#pragma once

#include "base/text.hpp"
