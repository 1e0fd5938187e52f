// The pore water at contact faces that do not pass it on. A face of an element with water
// displacements (u-p-U and u-U types) left free is a drained face: nothing holds the water's
// normal displacement there, so the pore pressure falls to zero at it. Water crosses a contact
// only between elements with water displacements on both sides, under an interaction with its
// *FLUID INTERACTION and with node-to-segment or node-to-node contact; everywhere else the
// contact is impermeable, and the faces of such elements on its surfaces are sealed: the water's
// normal displacement follows the skeleton's, (W - U) . n = 0 at every face node.
#pragma once
#include <string>

#include "elements/element_upu_saturated.h"

namespace radide {

struct contact_context;
struct surface_pairing_obj;

// Whether the nodes of surface `surface` (0-based) carry the dof `dof` ("PW", "W1").
bool contact_surface_has_dof(const contact_context& ctx, int surface, const char* dof);

// Whether pore water crosses the contact between surfaces `slave` and `master` of `pairing`:
// water displacements on both, a *FLUID INTERACTION for its interaction, and not
// segment-to-segment contact.
bool contact_passes_water(const contact_context& ctx, const surface_pairing_obj& pairing, int slave, int master);

// Seals the faces of surface `surface` whose nodes carry water displacements (implicit steps;
// a face whose corners all have a prescribed pore pressure drains at it and is left open):
// per face, with its outward unit normal n (current skeleton position), its area A (times 2 pi r
// on axisymmetric elements) and the depth h of its element normal to it, the penalty
// k = seal_penalty_factor Kw / h (Kw the pore water's bulk modulus) acts at every face node with
// the share A / (face nodes): the force -k A/nn ((W - U) . n) n on the node's water equations
// and its tangent on its water and skeleton columns. The skeleton equations take nothing: the
// seal is a force between the pore water and the skeleton that carries it, which the mixture's
// balance does not see, so the contact's total stress passes unchanged. Its reaction is the pore
// pressure at the face; the water's normal displacement there stays (p / k) behind the
// skeleton's, so the relative error of the pore pressure is about 1 / seal_penalty_factor.
void seal_contact_surface(const contact_context& ctx, int surface);

}  // namespace radide
