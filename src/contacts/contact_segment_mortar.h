// Segment-to-segment (segment-mortar) contact of one slave/master surface pair of a 2D model,
// evaluated once per Newton iteration: closest-node refresh of all contact points, projection of
// every point onto the opposite surface, segmentation of the slave faces into integration
// segments, and integration of the segments into the global system (contact_segments.h).
//
// Conventions as in contact_segments.h: labels are node labels, everything else 0-based
// positions (-1 none); local coordinates of a line face run from -1 at its first end node to +1
// at its second (0 at the middle node).
#pragma once
#include <span>
#include <vector>

#include "contacts/contact_segments.h"

namespace radide {

struct contact_context;

// Locates the point point_coords + point_disp on the faces of surface own_surface around its
// contact node own_node (label own_label, local node own_local_node of own_element) by a Newton
// iteration on the face coordinate xi: side 1 along the own face's tangent, side 2 along the
// tangent of the face of ref_element (surface ref_surface) at the node ref_label. The search may
// move once into the neighbouring element across the own node (switched = 1, own_element and
// own_local_node replaced); otherwise it clamps at +-0.99999 (clamped = 1). With no_store == 0
// the own node's xi, master_element and projection_failed receive the result; length, jacobian
// and gap of the own node are always written.
void sts_projection_slave(const contact_context& ctx, double& xi, int& clamped, int& switched, double& residual,
                          std::span<const double> point_coords, std::span<const double> point_disp, int ref_element,
                          int& own_element, int own_node, int ref_surface, int own_surface, int ref_local_node,
                          int& own_local_node, int own_label, int ref_label, int pairing, int step, int side,
                          int no_store);

// Divides the slave faces into segments (rows of segment_row); at least one row: a single row
// of zeros (side flag 1) when there is no segment.
void sts_segmentation(const contact_context& ctx, std::span<const int> slave_nodes, std::span<const int> master_nodes,
                      int slave_surface, int master_surface, int pairing, std::vector<segment_row>& segments);

// Fixes the side-b coordinates of segment iseg by projecting side a's bounding nodes onto side b
// and returns reject = 1 when the segment is not to be integrated.
void check_segment(const contact_context& ctx, int& reject, int surface_a, int surface_b, int pairing, int step,
                   int iseg);

// Builds the segments of the table, prepares them and integrates them in parallel.
void sts_integration(const contact_context& ctx, int istep, int iinc, int iter, std::span<const segment_row> segments,
                     std::span<const int> slave_nodes, std::span<const int> master_nodes, int islave, int imaster,
                     int ipair, int contact_iteration);

// The segment-to-segment contribution of one surface pair in one Newton iteration. The node
// lists hold labels: the surfaces' contact-node labels and their corner-node labels.
void contact_discretisation_sbm(const contact_context& ctx, int step, int increment, int iteration,
                                std::span<const int> slave_nodes, std::span<const int> master_nodes,
                                std::span<const int> slave_corner_nodes,
                                std::span<const int> master_corner_nodes, int slave_surface, int master_surface,
                                int pairing, int contact_iteration);

}  // namespace radide
