/*
 * Pins the exact set of extensions the planner will not rewrap; entries are matched by exact
 * lower-case spelling, so a caller has to lower-case an extension before asking.
 */
#include "planner/OffloadPlanner.h"

#include <gtest/gtest.h>

using namespace tolvane::OffloadPlanner;

TEST(NeverRewrap, RawAndCameraOriginalKindsOnlyInLowerCase)
{
    const QSet<QString> expected{"r3d", "braw", "braw2", "insv", "insp", "360", "ari",
                                 "arx", "crm", "nev", "cine", "vrw", "krw", "osv"};
    EXPECT_EQ(neverRewrapExtensions(), expected);
    // The rewrap's own inputs stay rewrappable.
    for (const char* ext : {"mts", "m2ts", "mp4", "mxf", "mov", "R3D"})
        EXPECT_FALSE(neverRewrapExtensions().contains(QString::fromLatin1(ext))) << ext;
}
