/*
 * Compares label texts only, so any other label, even an empty one, counts as recognised.
 */
#include "recognition/CameraProfile.h"

#include "recognition/CameraDetect.h"

namespace tolvane {

bool CameraProfile::isRecognized() const
{
    return label != CameraDetect::unknownLabel() && label != CameraDetect::dcimCardLabel();
}

} // namespace tolvane
