// Everything of the geometry model in one include.
#pragma once

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/cell_faces.hpp"
#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_geometry/geometry_kinds.hpp"
#include "kel_geometry/grid_bounds.hpp"
#include "kel_geometry/grids.hpp"
#include "kel_geometry/node_flags.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_geometry/records.hpp"
#include "kel_geometry/s_grids.hpp"
#include "kel_geometry/subdivided_geometry.hpp"
