// Edge-point extraction as the nodes and commands name it: the kernel is imaging's
// (imaging/edge_extract.hpp), its names brought into velmor::nodes by nodes/edge_params.hpp.
#pragma once

#include "nodes/edge_params.hpp"
