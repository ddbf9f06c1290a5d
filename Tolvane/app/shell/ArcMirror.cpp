/*
 * Holds one shared knob face and hover flag, and signals only when a value differs from the last.
 */
#include "app/shell/ArcMirror.h"

namespace tolvane::app {

ArcMirror& ArcMirror::shared() {
    // Never deleted, so references to it stay valid through exit.
    static ArcMirror* mirror = new ArcMirror;
    return *mirror;
}

void ArcMirror::setFace(const ArcFace& face) {
    const bool changes = !(face == face_);
    face_ = face;
    if (changes)
        emit faceChanged();
    if (afterFaceSet)
        afterFaceSet();
}

void ArcMirror::setHovering(bool hovering) {
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    emit hoveringChanged(hovering_);
}

} // namespace tolvane::app
