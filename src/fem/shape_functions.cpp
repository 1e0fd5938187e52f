/*
 * Evaluates the interpolation functions of line, plane and solid elements and tabulates them at
 * the integration points. The internal evaluate holds the formulas; the public functions check the
 * node count, call it and copy its fixed three-column derivatives into the caller's layout. At
 * start-up the same routine fills one table for each combination of element kind and available
 * integration rule, and find_shape_table and shape_table search these tables afterwards. Node
 * numbering ties everything together: the coordinate arrays, the formulas and the face lists of
 * the contact element all rely on the same order.
 */
#include "fem/shape_functions.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "fem/kernel_stop.h"

namespace radide::fem {

namespace {

// Natural coordinates of the rectangle nodes (8-node serendipity order, 9th at the centre).
constexpr double rect_nodes[9][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}};

// Natural coordinates of the hexahedron nodes (27-node order; the first 8 and 20 are the
// nodes of the 8- and 20-node hexahedra).
constexpr double hex_nodes[27][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
    {-1, 1, 1},   {0, -1, -1}, {1, 0, -1}, {0, 1, -1},  {-1, 0, -1}, {0, -1, 1}, {1, 0, 1},
    {0, 1, 1},    {-1, 0, 1},  {-1, -1, 0}, {1, -1, 0}, {1, 1, 0},   {-1, 1, 0}, {-1, 0, 0},
    {1, 0, 0},    {0, -1, 0},  {0, 1, 0},   {0, 0, -1}, {0, 0, 1},   {0, 0, 0}};

constexpr double third = 1.0 / 3.0;
// Corners first, then the midpoints of the edges 0-1, 1-2 and 2-0. The edge list of the 6-node
// triangle in evaluate follows the same order and has to change with it.
constexpr double tri_nodes[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
// Corners first, then the midpoints of the edges 0-1, 1-2, 0-2, 0-3, 1-3 and 2-3, as in the edge
// list of the 10-node tetrahedron in evaluate.
constexpr double tet_nodes[10][3] = {{0, 0, 0},   {1, 0, 0},     {0, 1, 0},   {0, 0, 1},     {0.5, 0, 0},
                                     {0.5, 0.5, 0}, {0, 0.5, 0}, {0, 0, 0.5}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};

// One-dimensional quadratic Lagrange factor of the node at a (-1, 0, +1) and its derivative.
inline double lag(double t, double a) { return a < 0 ? 0.5 * t * (t - 1.0) : (a > 0 ? 0.5 * t * (t + 1.0) : 1.0 - t * t); }
inline double dlag(double t, double a) { return a < 0 ? t - 0.5 : (a > 0 ? t + 0.5 : -2.0 * t); }

// Values N[k] and derivatives D[k*3 + j] (j < shape_dim) of one element kind at xi.
// Returns false for a node count the shape does not offer.
bool evaluate(element_shape shape, int nnodes, const double* xi, double* N, double* D) {
  // D has three columns whatever the shape. For lines and plane shapes the columns from shape_dim
  // on are left unset, so a caller may read only the first shape_dim entries of each node.
  switch (shape) {
    case element_shape::beam: {
      const double x = xi[0];
      if (nnodes == 2) {
        N[0] = 0.5 * (1.0 - x), N[1] = 0.5 * (1.0 + x);
        D[0] = -0.5, D[3] = 0.5;
      } else if (nnodes == 3) {
        // The third node is the one in the middle: at x = 0 the values are 0, 0 and 1.
        N[0] = 0.5 * x * (x - 1.0), N[1] = 0.5 * x * (x + 1.0), N[2] = 1.0 - x * x;
        D[0] = x - 0.5, D[3] = x + 0.5, D[6] = -2.0 * x;
      } else {
        return false;
      }
      return true;
    }
    case element_shape::rectangular: {
      const double x = xi[0], y = xi[1];
      if (nnodes == 4 || nnodes == 5) {
        for (int k = 0; k < 4; ++k) {
          const double a = rect_nodes[k][0], b = rect_nodes[k][1];
          // The node coordinates a and b are -1 or 1 and select the signs: at the node itself both
          // brackets are 2 and the value is 0.25 * 2 * 2 = 1, while at any other corner one
          // bracket vanishes.
          N[k] = 0.25 * (1.0 + a * x) * (1.0 + b * y);
          D[3 * k] = 0.25 * a * (1.0 + b * y);
          D[3 * k + 1] = 0.25 * b * (1.0 + a * x);
        }
        if (nnodes == 5) {
          // The bubble is 1 at the centre and 0 on all four edges, so neighbouring elements stay
          // compatible.
          const double B = (1.0 - x * x) * (1.0 - y * y);
          const double Bx = -2.0 * x * (1.0 - y * y), By = -2.0 * y * (1.0 - x * x);
          for (int k = 0; k < 4; ++k) {
            // At the centre each bilinear corner function is 0.25. Taking off a quarter of the
            // bubble makes it zero there, and the sum of all five functions stays 1 because 4 *
            // 0.25 B is given back by the fifth node.
            N[k] -= 0.25 * B;
            D[3 * k] -= 0.25 * Bx;
            D[3 * k + 1] -= 0.25 * By;
          }
          N[4] = B, D[12] = Bx, D[13] = By;
        }
      } else if (nnodes == 8) {
        for (int k = 0; k < 8; ++k) {
          const double a = rect_nodes[k][0], b = rect_nodes[k][1];
          if (k < 4) {
            // The last factor makes the corner function vanish at the mid-edge nodes: for the
            // corner (-1, -1) at (0, -1) it is 0 + 1 - 1 = 0.
            N[k] = 0.25 * (1.0 + a * x) * (1.0 + b * y) * (a * x + b * y - 1.0);
            D[3 * k] = 0.25 * a * (1.0 + b * y) * (2.0 * a * x + b * y);
            D[3 * k + 1] = 0.25 * b * (1.0 + a * x) * (a * x + 2.0 * b * y);
          } else if (a == 0.0) {
            // The nodes with a = 0 lie in the middle of the edges y = -1 and y = 1, so the
            // function is quadratic in x and linear in y. The other branch takes the edges x = -1
            // and x = 1 with the roles swapped.
            N[k] = 0.5 * (1.0 - x * x) * (1.0 + b * y);
            D[3 * k] = -x * (1.0 + b * y);
            D[3 * k + 1] = 0.5 * b * (1.0 - x * x);
          } else {
            N[k] = 0.5 * (1.0 + a * x) * (1.0 - y * y);
            D[3 * k] = 0.5 * a * (1.0 - y * y);
            D[3 * k + 1] = -y * (1.0 + a * x);
          }
        }
      } else if (nnodes == 9) {
        for (int k = 0; k < 9; ++k) {
          const double a = rect_nodes[k][0], b = rect_nodes[k][1];
          const double lx = lag(x, a), ly = lag(y, b);
          // A product of one-dimensional factors: each is 1 at its own node coordinate and 0 at
          // the other two, so the product is 1 at node k and 0 at the remaining eight.
          N[k] = lx * ly;
          D[3 * k] = dlag(x, a) * ly;
          D[3 * k + 1] = lx * dlag(y, b);
        }
      } else {
        return false;
      }
      return true;
    }
    case element_shape::triangular: {
      // Area coordinates, which sum to 1. Their gradients dL are constant, so the derivatives
      // below follow from the product rule alone.
      const double L[3] = {1.0 - xi[0] - xi[1], xi[0], xi[1]};
      constexpr double dL[3][2] = {{-1, -1}, {1, 0}, {0, 1}};
      if (nnodes == 3 || nnodes == 4) {
        for (int k = 0; k < 3; ++k) N[k] = L[k], D[3 * k] = dL[k][0], D[3 * k + 1] = dL[k][1];
        if (nnodes == 4) {
          // At the centroid every L is 1/3 and P is 1/27. The factor 27 therefore scales the
          // bubble to 1 there, and the factor 9 removes exactly the 1/3 that each corner function
          // has at that point.
          const double P = L[0] * L[1] * L[2];
          const double Px = -L[1] * L[2] + L[0] * L[2], Py = -L[1] * L[2] + L[0] * L[1];
          for (int k = 0; k < 3; ++k) N[k] -= 9.0 * P, D[3 * k] -= 9.0 * Px, D[3 * k + 1] -= 9.0 * Py;
          N[3] = 27.0 * P, D[9] = 27.0 * Px, D[10] = 27.0 * Py;
        }
      } else if (nnodes == 6) {
        for (int k = 0; k < 3; ++k) {
          // Equals 1 at the corner (L = 1) and 0 both at L = 0 and at the mid-edge nodes, where L
          // = 0.5.
          N[k] = L[k] * (2.0 * L[k] - 1.0);
          D[3 * k] = (4.0 * L[k] - 1.0) * dL[k][0];
          D[3 * k + 1] = (4.0 * L[k] - 1.0) * dL[k][1];
        }
        constexpr int edge[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        for (int m = 0; m < 3; ++m) {
          const int a = edge[m][0], b = edge[m][1], k = 3 + m;
          // Both area coordinates are 0.5 at the midpoint of the edge, which gives 4 * 0.25 = 1;
          // on the two other edges one of them is zero.
          N[k] = 4.0 * L[a] * L[b];
          D[3 * k] = 4.0 * (dL[a][0] * L[b] + L[a] * dL[b][0]);
          D[3 * k + 1] = 4.0 * (dL[a][1] * L[b] + L[a] * dL[b][1]);
        }
      } else {
        return false;
      }
      return true;
    }
    case element_shape::tetrahedral: {
      const double L[4] = {1.0 - xi[0] - xi[1] - xi[2], xi[0], xi[1], xi[2]};
      constexpr double dL[4][3] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      if (nnodes == 4 || nnodes == 5) {
        for (int k = 0; k < 4; ++k) {
          N[k] = L[k];
          for (int j = 0; j < 3; ++j) D[3 * k + j] = dL[k][j];
        }
        if (nnodes == 5) {
          // Every L is 1/4 at the centroid, so P is 1/256 there: 256 P is 1, and 64 P is the 0.25
          // to be removed from each corner function. P vanishes on all four faces.
          const double P = L[0] * L[1] * L[2] * L[3];
          double dP[3];
          for (int j = 0; j < 3; ++j)
            dP[j] = dL[0][j] * L[1] * L[2] * L[3] + L[0] * dL[1][j] * L[2] * L[3] + L[0] * L[1] * dL[2][j] * L[3] +
                    L[0] * L[1] * L[2] * dL[3][j];
          for (int k = 0; k < 4; ++k) {
            N[k] -= 64.0 * P;
            for (int j = 0; j < 3; ++j) D[3 * k + j] -= 64.0 * dP[j];
          }
          N[4] = 256.0 * P;
          for (int j = 0; j < 3; ++j) D[12 + j] = 256.0 * dP[j];
        }
      } else if (nnodes == 10) {
        for (int k = 0; k < 4; ++k) {
          N[k] = L[k] * (2.0 * L[k] - 1.0);
          for (int j = 0; j < 3; ++j) D[3 * k + j] = (4.0 * L[k] - 1.0) * dL[k][j];
        }
        constexpr int edge[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
        for (int m = 0; m < 6; ++m) {
          const int a = edge[m][0], b = edge[m][1], k = 4 + m;
          N[k] = 4.0 * L[a] * L[b];
          for (int j = 0; j < 3; ++j) D[3 * k + j] = 4.0 * (dL[a][j] * L[b] + L[a] * dL[b][j]);
        }
      } else {
        return false;
      }
      return true;
    }
    case element_shape::hexahedral: {
      const double x = xi[0], y = xi[1], z = xi[2];
      if (nnodes == 8 || nnodes == 10) {
        for (int k = 0; k < 8; ++k) {
          const double a = hex_nodes[k][0], b = hex_nodes[k][1], c = hex_nodes[k][2];
          const double fx = 1.0 + a * x, fy = 1.0 + b * y, fz = 1.0 + c * z;
          N[k] = 0.125 * fx * fy * fz;
          D[3 * k] = 0.125 * a * fy * fz;
          D[3 * k + 1] = 0.125 * b * fx * fz;
          D[3 * k + 2] = 0.125 * c * fx * fy;
        }
        // The 10-node variant carries two further nodes without interpolation of their own.
        for (int k = 8; k < nnodes; ++k) N[k] = D[3 * k] = D[3 * k + 1] = D[3 * k + 2] = 0.0;
      } else if (nnodes == 20) {
        for (int k = 0; k < 20; ++k) {
          const double a = hex_nodes[k][0], b = hex_nodes[k][1], c = hex_nodes[k][2];
          if (k < 8) {
            const double fx = 1.0 + a * x, fy = 1.0 + b * y, fz = 1.0 + c * z;
            // Together with the brackets, this factor gives 1 at the corner itself (0.125 * 8 *
            // 1). At the midpoint of an adjoining edge it is 0 + 1 + 1 - 2 = 0.
            const double s = a * x + b * y + c * z - 2.0;
            N[k] = 0.125 * fx * fy * fz * s;
            D[3 * k] = 0.125 * a * fy * fz * (s + fx);
            D[3 * k + 1] = 0.125 * b * fx * fz * (s + fy);
            D[3 * k + 2] = 0.125 * c * fx * fy * (s + fz);
          } else if (a == 0.0) {
            // Nodes 8 to 19 each have exactly one zero coordinate, the direction of their edge.
            // The function is quadratic along that direction and linear in the other two; the
            // three branches differ only in which direction it is.
            const double gx = 1.0 - x * x, fy = 1.0 + b * y, fz = 1.0 + c * z;
            N[k] = 0.25 * gx * fy * fz;
            D[3 * k] = -0.5 * x * fy * fz;
            D[3 * k + 1] = 0.25 * b * gx * fz;
            D[3 * k + 2] = 0.25 * c * gx * fy;
          } else if (b == 0.0) {
            const double fx = 1.0 + a * x, gy = 1.0 - y * y, fz = 1.0 + c * z;
            N[k] = 0.25 * fx * gy * fz;
            D[3 * k] = 0.25 * a * gy * fz;
            D[3 * k + 1] = -0.5 * y * fx * fz;
            D[3 * k + 2] = 0.25 * c * fx * gy;
          } else {
            const double fx = 1.0 + a * x, fy = 1.0 + b * y, gz = 1.0 - z * z;
            N[k] = 0.25 * fx * fy * gz;
            D[3 * k] = 0.25 * a * fy * gz;
            D[3 * k + 1] = 0.25 * b * fx * gz;
            D[3 * k + 2] = -0.5 * z * fx * fy;
          }
        }
      } else if (nnodes == 27) {
        for (int k = 0; k < 27; ++k) {
          const double a = hex_nodes[k][0], b = hex_nodes[k][1], c = hex_nodes[k][2];
          const double lx = lag(x, a), ly = lag(y, b), lz = lag(z, c);
          N[k] = lx * ly * lz;
          D[3 * k] = dlag(x, a) * ly * lz;
          D[3 * k + 1] = lx * dlag(y, b) * lz;
          D[3 * k + 2] = lx * ly * dlag(z, c);
        }
      } else {
        return false;
      }
      return true;
    }
  }
  // Reached only for a value outside the five shapes; the callers then treat it like an
  // unsupported node count.
  return false;
}

// Texts of the wrong-node-count stop, by shape.
std::string_view shape_words(element_shape shape) {
  switch (shape) {
    case element_shape::beam: return "for beam shaped element";
    case element_shape::rectangular: return "for rectangular shaped element";
    case element_shape::triangular: return "for triangular shaped element";
    case element_shape::tetrahedral: return "for tetrahedral shaped element";
    case element_shape::hexahedral: return "for hexahedral shaped element";
  }
  return "";
}

// Callers go on to use the evaluated arrays without a further check, so this function must never
// return.
[[noreturn]] void wrong_nodes(std::string_view caller, element_shape shape, int nnodes) {
  kernel_stop({caller, "got wrong number of nodes", std::string(shape_words(shape)) + ":", std::to_string(nnodes)});
}

}  // namespace

bool has_shape_functions(element_shape shape, int nnodes) {
  double N[max_nodes], D[3 * max_nodes];
  // Any point would do: the values are thrown away and only the answer of evaluate about the node
  // count matters.
  const double xi[3] = {0.1, 0.1, 0.1};
  if (nnodes < 1 || nnodes > max_nodes) return false;
  return evaluate(shape, nnodes, xi, N, D);
}

void shape_function(std::span<double> shape_values, int nnodes, std::span<const double> xi, element_shape shape) {
  double N[max_nodes], D[3 * max_nodes];
  // The range test must come first, since evaluate writes up to nnodes entries into arrays of
  // max_nodes.
  if (nnodes < 1 || nnodes > max_nodes || !evaluate(shape, nnodes, xi.data(), N, D))
    wrong_nodes("shape_function", shape, nnodes);
  for (int k = 0; k < nnodes; ++k) shape_values[k] = N[k];
}

void shape_function_derivative(std::span<double> dn_dxi, std::span<const double> xi, int ndim, int nnodes,
                               element_shape shape) {
  double N[max_nodes], D[3 * max_nodes];
  if (nnodes < 1 || nnodes > max_nodes || !evaluate(shape, nnodes, xi.data(), N, D))
    wrong_nodes("shape_function_derivative", shape, nnodes);
  const int dim = shape_dim(shape);
  // Clearing first leaves zeros in the columns beyond the shape's own dimension, for example for a
  // line element with ndim = 3.
  for (int i = 0; i < ndim * nnodes; ++i) dn_dxi[i] = 0.0;
  // Changes the stride from 3 to ndim: for a line in the plane (ndim = 2) the derivative of node 1
  // moves from D[3] to dn_dxi[2]. ndim must be at least shape_dim, or one node's entries would run
  // into the next.
  for (int k = 0; k < nnodes; ++k)
    for (int j = 0; j < dim; ++j) dn_dxi[k * ndim + j] = D[3 * k + j];
}

void shape_function_second_derivative(std::span<double> ddn_dxidxi, int ndim, int nnodes, element_shape shape) {
  if (shape != element_shape::beam)
    kernel_stop({"shape_function_second_derivative got the element shape", std::string(shape_name(shape)) + ";",
                 "(only \"beam\" is available)"});
  if (nnodes != 2 && nnodes != 3) wrong_nodes("shape_function_second_derivative", shape, nnodes);
  for (int i = 0; i < ndim * nnodes; ++i) ddn_dxidxi[i] = 0.0;
  // The quadratic functions have constant second derivatives, so no point is needed as an
  // argument. The linear functions of the 2-node line have none, and the zeros set above remain.
  if (nnodes == 3) {
    ddn_dxidxi[0] = 1.0;
    ddn_dxidxi[ndim] = 1.0;
    ddn_dxidxi[2 * ndim] = -2.0;
  }
}

void local_coords_nodes(std::span<double> node_xi, int ndim, int nnodes, element_shape shape) {
  // Always writes two coordinates but the third only for solid shapes, so with ndim = 3 the third
  // entry of a line or plane node keeps whatever the caller had there.
  auto put = [&](int k, double a, double b, double c) {
    node_xi[k * ndim] = a;
    node_xi[k * ndim + 1] = b;
    if (shape_dim(shape) == 3) node_xi[k * ndim + 2] = c;
  };
  // Lines also need two coordinates per node, because put writes a zero second one for them.
  const int need = shape_dim(shape) == 3 ? 3 : 2;
  if (ndim < need)
    kernel_stop({"local_coords_nodes needs", std::to_string(need), "coordinates per node for", shape_name(shape),
                 "elements, got", std::to_string(ndim)});
  switch (shape) {
    case element_shape::beam:
      if (nnodes != 2 && nnodes != 3) wrong_nodes("local_coords_nodes", shape, nnodes);
      put(0, -1, 0, 0), put(1, 1, 0, 0);
      if (nnodes == 3) put(2, 0, 0, 0);
      return;
    case element_shape::rectangular:
      if (nnodes != 4 && nnodes != 5 && nnodes != 8) wrong_nodes("local_coords_nodes", shape, nnodes);
      for (int k = 0; k < 4; ++k) put(k, rect_nodes[k][0], rect_nodes[k][1], 0);
      if (nnodes == 5) put(4, 0, 0, 0);
      if (nnodes == 8)
        for (int k = 4; k < 8; ++k) put(k, rect_nodes[k][0], rect_nodes[k][1], 0);
      return;
    case element_shape::triangular:
      if (nnodes != 3 && nnodes != 4 && nnodes != 6) wrong_nodes("local_coords_nodes", shape, nnodes);
      for (int k = 0; k < 3; ++k) put(k, tri_nodes[k][0], tri_nodes[k][1], 0);
      // The fourth node sits at the centroid, where the bubble function of evaluate is 1.
      if (nnodes == 4) put(3, third, third, 0);
      if (nnodes == 6)
        for (int k = 3; k < 6; ++k) put(k, tri_nodes[k][0], tri_nodes[k][1], 0);
      return;
    case element_shape::tetrahedral:
      if (nnodes != 4 && nnodes != 5 && nnodes != 10) wrong_nodes("local_coords_nodes", shape, nnodes);
      for (int k = 0; k < 4; ++k) put(k, tet_nodes[k][0], tet_nodes[k][1], tet_nodes[k][2]);
      if (nnodes == 5) put(4, 0.25, 0.25, 0.25);
      if (nnodes == 10)
        for (int k = 4; k < 10; ++k) put(k, tet_nodes[k][0], tet_nodes[k][1], tet_nodes[k][2]);
      return;
    case element_shape::hexahedral:
      if (nnodes != 8 && nnodes != 20 && nnodes != 27) wrong_nodes("local_coords_nodes", shape, nnodes);
      for (int k = 0; k < nnodes; ++k) put(k, hex_nodes[k][0], hex_nodes[k][1], hex_nodes[k][2]);
      return;
  }
}

void shape_function_contact_element(std::span<double> shape_values, std::span<const double> xi, element_shape shape,
                                    std::span<const int> contact_faces) {
  if (shape != element_shape::hexahedral)
    kernel_stop({"shape_function_contact_element got the element shape", std::string(shape_name(shape)) + ";",
                 "(only \"hexahedral\" is available)"});
  // The lowest face number found in the list wins, whatever the order of the list: {5, 3} selects
  // face 3. Numbers outside 1 to 6 are ignored.
  int face = 0;
  for (int f = 1; f <= 6 && face == 0; ++f)
    for (int c : contact_faces)
      if (c == f) {
        face = f;
        break;
      }
  if (face == 0) kernel_stop({"shape_function_contact_element got no face number 1 to 6 for the extra node"});
  double N[max_nodes], D[3 * max_nodes];
  // The result needs no check, because the hexahedron always offers 20 nodes.
  evaluate(element_shape::hexahedral, 20, xi.data(), N, D);
  const double x = xi[0], y = xi[1], z = xi[2];
  const double gx = 1.0 - x * x, gy = 1.0 - y * y, gz = 1.0 - z * z;
  // Face centre bubble, the corners and mid-edge nodes of the face (1-based node numbers).
  double n21 = 0.0;
  int corners[4] = {}, edges[4] = {};
  auto set = [&](double v, std::initializer_list<int> c, std::initializer_list<int> e) {
    n21 = v;
    std::copy(c.begin(), c.end(), corners);
    std::copy(e.begin(), e.end(), edges);
  };
  switch (face) {
    // On face 1, z = -1, the factor 0.5 (z * z - z) is 1, and it is 0 at z = 0 and z = 1. The
    // bubble is thus 1 at the face centre and 0 on the five other faces; the other cases do the
    // same for their own face.
    case 1: set(0.5 * gx * gy * (z * z - z), {1, 2, 3, 4}, {9, 10, 11, 12}); break;
    case 2: set(0.5 * gx * gy * (z * z + z), {5, 6, 7, 8}, {13, 14, 15, 16}); break;
    case 3: set(0.5 * gx * (y * y - y) * gz, {1, 2, 5, 6}, {9, 13, 17, 18}); break;
    case 4: set(0.5 * (x * x + x) * gy * gz, {2, 3, 6, 7}, {10, 14, 18, 19}); break;
    case 5: set(0.5 * gx * (y * y + y) * gz, {3, 4, 7, 8}, {11, 15, 19, 20}); break;
    default: set(0.5 * (x * x - x) * gy * gz, {1, 4, 5, 8}, {12, 16, 17, 20}); break;
  }
  for (int m = 0; m < 4; ++m) {
    // At the face centre the 20-node functions are -0.25 for the corners and 0.5 for the mid-edge
    // nodes of that face. These corrections bring them to zero there, and the sum stays 1 since 4
    // * 0.25 - 4 * 0.5 + 1 = 0. The lists count nodes from 1, hence the - 1.
    N[corners[m] - 1] += 0.25 * n21;
    N[edges[m] - 1] -= 0.5 * n21;
  }
  for (int k = 0; k < 20; ++k) shape_values[k] = N[k];
  // The extra node comes last, so shape_values must have room for 21 entries.
  shape_values[20] = n21;
}

namespace {

// Every (shape, node count) of the element kinds with every rule of the shape, the lines also in
// the plane and in space.
std::vector<shape_function_table> build_shape_tables() {
  struct kind {
    element_shape shape;
    int nnodes;
    int dim;
  };
  using S = element_shape;
  // The third number is the dimension of the node coordinates. Only lines appear with several,
  // since they may lie in a plane or in space.
  constexpr kind kinds[] = {
      {S::beam, 2, 1},        {S::beam, 3, 1},        {S::beam, 2, 2},        {S::beam, 3, 2},
      {S::beam, 2, 3},        {S::beam, 3, 3},        {S::rectangular, 4, 2}, {S::rectangular, 5, 2},
      {S::rectangular, 8, 2}, {S::rectangular, 9, 2}, {S::triangular, 3, 2},  {S::triangular, 4, 2},
      {S::triangular, 6, 2},  {S::tetrahedral, 4, 3}, {S::tetrahedral, 5, 3}, {S::tetrahedral, 10, 3},
      {S::hexahedral, 8, 3},  {S::hexahedral, 20, 3}, {S::hexahedral, 27, 3}};
  // Candidate point counts for all shapes together; those without a rule for the shape at hand are
  // skipped below. A rule with a new count gets no table until the count is added here.
  constexpr int counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 27};
  std::vector<shape_function_table> tables;
  for (const kind& kd : kinds)
    for (int ngp : counts) {
      if (!has_integration_rule(kd.shape, ngp)) continue;
      shape_function_table t;
      t.shape = kd.shape;
      t.nnodes = kd.nnodes;
      t.ngp = ngp;
      t.dim = kd.dim;
      // The table keeps a pointer and no copy, so the rule must live as long as the table.
      t.rule = &integration_rule(kd.shape, ngp);
      t.n.resize(static_cast<std::size_t>(ngp) * t.nnodes);
      // The zeros matter for lines in the plane or in space: only the first own columns are filled
      // below, and the rest must read as zero.
      t.dn_dxi.assign(static_cast<std::size_t>(ngp) * t.nnodes * t.dim, 0.0);
      const int own = shape_dim(kd.shape);
      for (int p = 0; p < ngp; ++p) {
        double N[max_nodes], D[3 * max_nodes];
        evaluate(kd.shape, kd.nnodes, t.rule->xi.data() + p * t.rule->dim, N, D);
        for (int k = 0; k < t.nnodes; ++k) {
          t.n[p * t.nnodes + k] = N[k];
          // Nodes run within points and directions within nodes: with 3 nodes and dim = 2, point
          // 1, node 2, direction 0 lands at (1 * 3 + 2) * 2 = 10.
          for (int j = 0; j < own; ++j) t.dn_dxi[(p * t.nnodes + k) * t.dim + j] = D[3 * k + j];
        }
      }
      tables.push_back(std::move(t));
    }
  return tables;
}

// Built during start-up from constant data only; read-only afterwards.
const std::vector<shape_function_table> shape_tables = build_shape_tables();

}  // namespace

// A dim of 0 stands for the shape's own dimension, 1 for a line. The pointer stays valid because
// the tables do not change after start-up. Initialisers of static objects in other source files
// should not call this, as the tables may not be built yet.
const shape_function_table* find_shape_table(element_shape shape, int nnodes, int ngp, int dim) {
  if (dim == 0) dim = shape_dim(shape);
  for (const shape_function_table& t : shape_tables)
    if (t.shape == shape && t.nnodes == nnodes && t.ngp == ngp && t.dim == dim) return &t;
  return nullptr;
}

// For callers that cannot go on without the table: a missing combination ends in kernel_stop,
// where find_shape_table returns null.
const shape_function_table& shape_table(element_shape shape, int nnodes, int ngp, int dim) {
  if (const shape_function_table* t = find_shape_table(shape, nnodes, ngp, dim)) return *t;
  kernel_stop({"shape_table has no table for", shape_name(shape), "elements with", std::to_string(nnodes),
               "nodes and", std::to_string(ngp), "integration points in", std::to_string(dim), "dimensions"});
}

}  // namespace radide::fem
