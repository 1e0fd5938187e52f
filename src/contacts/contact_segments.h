// Integration segments of segment-to-segment contact in 2D models: the overlap of a stretch of
// one slave line face (side a) with a stretch of one master line face (side b). A segment is
// prepared from its row of the segment table (the point tables of both sides), integrated at
// its points with the contact law into one face vector and one face stiffness per side, its
// point results are extrapolated onto the contact nodes, and with PERTURBATION its stiffness is
// replaced by forward differences.
//
// Conventions: node labels are labels (the segment table and the label lists hold labels);
// contact nodes, elements and surfaces are 0-based positions, -1 for none. A table of shape
// (ndim, n) holds column k (point or face node k) at [k*ndim + i]; per-point arrays (ngp, m)
// hold point p at [p*m + j]; a face stiffness (n, ndim, ndim) holds the block of face node k at
// [(k*ndim + i)*ndim + j]. An empty vector is an array not yet set up. Segment points are the
// first point (eta = -1), the second point (eta = +1) and, on a quadratic face, the face's
// middle node. Local coordinates of a line face: -1 at its first end node, +1 at its second, 0
// at the middle node.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace radide {

struct contact_context;
struct contact_obj;

// Columns of a segment-table row (0-based): labels of the slave face's first and second end
// node, labels of the segment's first and second master node, the segment kind 1..6, the slave
// face's position in the slave surface's face list counted from 1, the origin of the row and
// the side flag (1: side a is the slave surface). A row with a zero entry is no segment.
using segment_row = std::array<int, 8>;
inline constexpr int seg_col_label1 = 0, seg_col_label2 = 1, seg_col_master1 = 2, seg_col_master2 = 3,
                     seg_col_kind = 4, seg_col_face = 5, seg_col_origin = 6, seg_col_side = 7;

// Integration points per segment.
inline constexpr int segment_ngp = 5;

struct segment_base_obj {
  int ref_node_a = -1;    // contact node (in side a's surface) of side a's reference node
  int ref_node_b = -1;
  int other_node_a = -1;  // contact node of the second node bounding the segment on side a
  int other_node_b = -1;
  int seg_type = 0;       // segment kind, column 5 of the segment table
  int element_a = -1;     // element whose face carries the segment on side a
  int element_b = -1;
  int side_flag = 0;      // 1: side a is the pairing's slave surface, 2: its master surface
  int surface_a = -1;
  int surface_b = -1;
  // Labels of side a's surface nodes, in contact-node order: a view of the pair's label list,
  // which outlives the segments (a copy per segment had grown with segments times nodes).
  std::span<const int> node_labels_a;
  std::span<const int> node_labels_b;
  int face_a = 0;         // face number (from 1) of element_a carrying the segment
  int face_b = 0;
  int ndof_a = 0;         // dofs of element_a
  int ndof_b = 0;
  int nnodes_a = 0;       // nodes of side a's face: 2 linear, 3 quadratic
  int nnodes_b = 0;
  int ref_label_a = 0;    // label of side a's reference node
  int ref_label_b = 0;
  int third_label_a = 0;  // label of side a's middle node when it lies on the segment, else 0
  int third_label_b = 0;
  int skip = 0;           // 1: rejected by the segment check, not integrated
  std::array<int, 2> law_state{-1, -1};  // status words: the contact law's (closed 1, open 0), spare
  std::vector<int> gp_status;            // 1 at an integration point the law holds closed at zero pressure
  int ref_is_second_a = 0;  // orientation of side a's face (its normal is turned when set)
  int ref_is_second_b = 0;
  std::vector<double> xi_gp_a;    // ngp: local coordinate of each point on side a's face
  std::vector<double> xi_gp_b;
  std::vector<double> eta_gp;     // ngp: the points along the segment, eta in [-1, 1]
  std::vector<double> weight_gp;  // ngp
  int projection_result = 0;  // 1: the segment check's last projection moved to the neighbour element
  int third_side = 0;         // orientation of the middle node: 1 second point before the first, 2 after
  std::string interp_a;       // "linear" or "quadratic"
  std::string interp_b;
  std::vector<double> xi_ref_a;        // ndim-1: local coordinate of the segment's first point
  std::vector<double> xi_end_a;        // ndim-1: local coordinate of its second point
  std::vector<double> end_position_a;  // ndim: current position of the second point
  std::vector<double> xi_start_a;      // ndim-1: local coordinate of the defining node (first point)
  std::vector<double> ref_position_a;  // ndim: current position of the first point
  std::vector<double> xi_ref_b;
  std::vector<double> xi_end_b;
  std::vector<double> end_position_b;
  std::vector<double> xi_third_a;  // ndim-1: segment coordinate of the face's middle node, 10 off the segment
  std::vector<double> xi_third_b;
  std::vector<double> xi_start_b;
  std::vector<double> ref_position_b;
  std::vector<double> coords_a;        // (ndim, nnodes_a): current positions of the segment points
  std::vector<double> coords_b;
  std::vector<double> face_coords_a;   // (ndim, nnodes_a): current positions of the face nodes
  std::vector<double> face_coords_b;
  std::vector<double> gap_a;           // (ndim, nnodes_a): converged gap at the segment points
  std::vector<double> gap_b;
  std::vector<double> stress_a;        // (ndim, nnodes_a): converged contact stress at the points
  std::vector<double> stress_b;
  std::vector<double> disp_a;          // (ndim, nnodes_a): total displacement at the points
  std::vector<double> disp_b;
  std::vector<double> disp_inc_a;      // (ndim, nnodes_a): displacement increment at the points
  std::vector<double> disp_inc_b;
  std::vector<double> statev_nodes_a;  // (nsv, nnodes_a): converged state variables at the points
  std::vector<double> statev_nodes_b;
  std::vector<double> gp_vector1_a;    // (ngp, ndim): contact stress, normal first
  std::vector<double> gp_vector1_b;    // (ngp, ndim): the same as side b carries it
  std::vector<double> gp_value1_a;     // ngp: normal gap
  std::vector<double> gp_value1_b;
  std::vector<double> gp_value2_a;     // ngp: tangential relative position
  std::vector<double> gp_value2_b;
  std::vector<double> statev_gp_a;     // (ngp, nstatev)
  std::vector<double> statev_gp_b;
  std::vector<double> gp_vector2_a;    // (ngp, ndim): tangential traction in global components
  std::vector<double> gp_vector2_b;
  // ngp: the slave face's length element at each point (the ring factor of an axisymmetric
  // model left out), over which the point's stress acts on both faces; 0 where the segment adds
  // no force.
  std::vector<double> gp_force_weight;
  int nstatev = 0;
  std::vector<double> rhs_a;    // (nnodes_a, ndim): face vector of side a
  std::vector<double> rhs_b;
  std::vector<double> stiff_a;  // (nnodes_a, ndim, ndim): one block per face node
  std::vector<double> stiff_b;
  // (nnodes_a + nnodes_b) * ndim square, row-major: the segment's tangent with the points of
  // both sides coupled through the shape functions of the gap at each integration point, side
  // a's points first. Its rows summed over a side's columns give stiff_a and stiff_b.
  std::vector<double> stiff_coupled;
  // The part of stiff_coupled from points that the law holds closed at zero pressure while their
  // gap is open (the support of a body that just touches): no difference of the face vectors
  // shows it.
  std::vector<double> stiff_held;
};

struct segment_obj {
  std::vector<segment_base_obj> seg;
};

// Point tables of one face of a segment (positions, displacements, increments, gaps, stresses,
// state variables at the segment points). Gaps, stresses and state variables come from the
// converged values of the contact nodes: copied at points on a node, interpolated elsewhere.
// end_nodes: the segment's four bounding contact nodes (slave first and second in the slave
// surface, master first and second in the master surface); mid_node the face's middle node in
// the face's own surface. Different state-variable counts of the four, or a NaN stress at the
// first two points, stop the run.
struct segment_beam_points {
  double xi_start = 0.0, xi_end = 0.0, xi_mid = 0.0;
  std::span<const double> x_start, x_mid, x_end;           // ndim each
  std::span<const double> d_start, d_mid, d_end;
  std::span<const double> dinc_start, dinc_mid, dinc_end;
};
void assign_segment_beam(const contact_context& ctx, std::vector<double>& coords, std::vector<double>& disp,
                         std::vector<double>& disp_inc, std::vector<double>& gap, std::vector<double>& stress,
                         std::vector<double>& statev,
                         int is_slave, int with_statev, const segment_beam_points& p,
                         const std::array<int, 4>& end_nodes, int nn, const segment_row& row, int slave_surface,
                         int master_surface, int mid_node, int mid_node_side);

// Segment coordinate of a quadratic face's middle node (eta_mid, 10 when off the segment) and the
// orientation code mid_node_side (1 or 2; unchanged when xi_node == xi_end).
void get_local_coord_third_node(double xi_node, double xi_end, int start_inside, int reversed, int is_slave,
                                int configuration, double& eta_mid, int& mid_node_side);

// Debug dump of two segment coordinate tables (2 x 3 each) into segment_istep<step>/: the
// directory is re-created at increment 1; with write == 1 one line is appended to
// _step_<step>_iinc_<increment>.dat.
void print_seg(std::span<const double> a, std::span<const double> b, int step, int increment, int write);

// Position of a node label in a surface's label list (`labels`, in contact-node order), found
// through the surface's look-up where the list is the surface's own; -1 when it is missing.
int surface_label_position(const contact_context& ctx, std::span<const int> labels, int surface, int label);

// Position of a node label in a segment's label list; a label that is missing stops the run,
// naming the node, the segment and the surface.
int segment_node_position(const contact_context& ctx, std::span<const int> labels, int label, int iseg, int surface);

// Classifies segment iseg for one side (is_slave nonzero: side a from columns 1, 2; else side b
// from columns 3, 4): reference and second node and the local coordinates of the segment ends.
void extract_segment_information(const contact_context& ctx, const segment_row& row, int surface, int iseg,
                                 int is_slave);

// Completes one side of segment iseg: element, face, dofs, positions of the segment points and
// the middle node, and the point tables (assign_segment_beam).
void get_segment_variables(const contact_context& ctx, int iseg, const segment_row& row, int is_slave, int step);

// Integrates segment iseg: per point the gaps, the contact law, the point results; then the face
// vectors and stiffness of both sides.
void interpolate_and_integrate(const contact_context& ctx, int ipair, int step, int increment, int iteration, int iseg);

// The face coordinates of the first and second point of side a (side_a) or b of segment s: its
// integration points and its middle point lie between them, linearly in the segment coordinate.
std::array<double, 2> segment_face_span(const segment_base_obj& s, bool side_a);

// Forward-difference tangent of segment iseg from its unperturbed face vectors rhs_a0 and
// rhs_b0, in the layout of stiff_coupled: every face node of both sides is moved in turn, with
// the segment's points on its face, and the segment integrated again. Leaves the segment's
// points, face vectors and point results as they were.
void getjacobian(const contact_context& ctx, int ipair, int step, int increment, int iteration, int iseg,
                 std::span<const double> rhs_a0, std::span<const double> rhs_b0, std::vector<double>& jacobian);

// Records the kind and points of segment iseg on its four bounding contact nodes for output.
void save_segment_type_for_output(const contact_context& ctx, int iseg);

// Extrapolates the point results of segment iseg of pairing ipair onto its contact nodes and
// keeps the shear of its slave points under the pairing. Adds the forces of the segment's
// points, shared out by the part of each face node's stretch of its face that a point's cell of
// the segment covers, to stress_output of the face nodes of both sides.
void save_segment_values(const contact_context& ctx, int ipair, int iseg);

// Adds the stresses of a contact point (normal stress, shear in global directions) that stands
// for the cell [cell[0], cell[1]] of the coordinate of face `face` of element e, with per_xi the
// face's length per unit of that coordinate, to stress_output of the face's contact nodes on
// `surface` whose stretches (see project_segment_stresses) the cell covers, each in proportion to
// the length covered: the shares sum to the point's force, and a uniform stress gives every node
// that stress. Nodes whose stress_output is not sized for the stresses are left alone.
void add_cell_stress(const contact_context& ctx, int surface, int e, int face, int nn, std::array<double, 2> cell,
                     double per_xi, double normal, std::span<const double> shear);

// Divides the integrated stresses that the points of one pass left in stress_output of the
// contact nodes of `surface` (segments, or node-to-segment points on quadratic faces) by the
// length of each node's stretch of the faces around it (a sixth of a quadratic face at an end
// node, two thirds at the middle node, half of a linear face): each node shows the mean stress
// over its stretch, never of another sign than the points', and the nodal values integrated over
// the faces with Simpson's rule (the trapezoid rule on linear faces) give the force the points
// transmitted.
void project_segment_stresses(const contact_context& ctx, int surface);

// The storage the segments of one Newton iteration hold, in bytes, as the storage table counts
// it: two segments per face of the slave surface of every segment-to-segment pair (a face is
// cut at most twice, mostly once or not at all), each with its point tables, face vectors and
// tangents (the records live within one iteration's contact work).
std::int64_t segment_work_bytes(const contact_obj& records);

// Integrates all prepared segments of the work record's `segment` in parallel and scatters them
// into the system; then extrapolates their point results onto the contact nodes, segment after segment.
void integrate_segments(const contact_context& ctx, int ipair, int step, int increment, int iteration,
                        int perturbation);

}  // namespace radide
