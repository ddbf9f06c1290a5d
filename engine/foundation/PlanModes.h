#pragma once

namespace tolvane {

// The layout of a plan.
enum class OffloadMode {
    mirror,   // keep the source's own tree, under one folder for the source
    organize, // sort into role folders and rename through the naming scheme
};

// How an organized plan files stills: all in one folder, or RAW stills apart
// from the rest.
enum class ImageHandling { together, separate };

} // namespace tolvane
