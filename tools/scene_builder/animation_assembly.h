// A model's node animation as a timeline of the built scene: one animator per animated node,
// turning its segment's transform, all on one looping timeline on the model's root segment.
#pragma once

#include "tools/scene_builder/imported_model.h"

#include <string>
#include <vector>

namespace qelt
{
class cSegment;
}

namespace qelt::builder
{

// Adds animation to the segments of model's nodes (nodeSegments[i] is node i's segment, null
// where a node made none). The timeline, named after the animation, runs from the start and
// loops. Parts of a node's transform the animation has no keys for keep their value. False when
// the root node made no segment.
bool addAnimation(const cImportedModel& model, const std::vector<cSegment*>& nodeSegments,
                  const cImportedAnimation& animation);

// The animation of model that choice names: empty for the first, else its name or its number
// from 1; null with a one-line error when there is none such.
const cImportedAnimation* chooseAnimation(const cImportedModel& model, const std::string& choice,
                                          std::string& error);

} // namespace qelt::builder
