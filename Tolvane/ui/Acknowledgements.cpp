/*
 * Holds the credits for third-party components as data compiled into the program and finds their
 * licence texts among the Qt resources. Callers walk the shared list from acknowledgements() and
 * hand an entry to licenseResource when they want its text. An entry stores only a resource name,
 * so the list and the bundled texts have to be kept in step by hand. A name without a matching
 * resource gives the same empty answer as an entry without a name.
 */
#include "ui/Acknowledgements.h"

#include <QFile>

namespace tolvane::ui {

// The list is a function-local static: it is built on the first call, and C++ guarantees that this
// happens once even if several threads call together. Because a reference to a const vector is
// returned, callers may keep references to entries while the program runs, and nobody can reorder
// or change them. The order written here is the order callers receive.
const std::vector<Acknowledgement>& acknowledgements()
{
    // Entries are filled by position: name, licence kind, body, address, resource name. The first
    // four are all QStrings, so two swapped by mistake still compile. The fifth may be left out,
    // which leaves the optional empty. Texts can be shared: FFmpeg and LibRaw both name
    // COPYING.LGPLv2.1, and qpdf and OpenSSL both name Apache-2.0, so removing one entry does not
    // mean that its text can go too.
    static const std::vector<Acknowledgement> list{
        {QStringLiteral("FFmpeg"), QStringLiteral("LGPL v2.1 or later"),
         QStringLiteral("Tolvane starts the FFmpeg programs ffmpeg and ffprobe installed on this computer as separate "
                        "processes, for rewrapping (\u201cUnwrap\u201d), Scanwise, picons and Clipfolio's facts. Tolvane "
                        "contains no FFmpeg code and links none of its libraries. FFmpeg is licensed under the GNU Lesser "
                        "General Public License (LGPL) version 2.1 or later; the full licence text is included, and the "
                        "complete source code is at the link. Some builds of FFmpeg are made with GPL-licensed parts and are "
                        "then under the GPL. Orvex Software Labs does not own FFmpeg, which is the work of the FFmpeg project "
                        "and its contributors; FFmpeg is a trademark of Fabrice Bellard, originator of the FFmpeg project."),
         QStringLiteral("https://ffmpeg.org/download.html"), QStringLiteral("COPYING.LGPLv2.1")},
        {QStringLiteral("Qt 6"), QStringLiteral("LGPL v3"),
         QStringLiteral("Tolvane's windows, text, pictures and its link to the desktop are drawn with the Qt toolkit of "
                        "The Qt Company Ltd and its contributors, used as shared libraries under the GNU Lesser General Public "
                        "License version 3, so you may replace them with your own build of Qt. The LGPL v3 adds its terms to "
                        "the GNU GPL v3; both texts are included."),
         QStringLiteral("https://download.qt.io/official_releases/qt/"), QStringLiteral("LGPL-3.0")},
        {QStringLiteral("SQLite"), QStringLiteral("Public domain"),
         QStringLiteral("Tolvane keeps its card history in an SQLite database. SQLite, by D. Richard Hipp and its "
                        "contributors, is in the public domain."),
         QStringLiteral("https://sqlite.org/copyright.html"), QStringLiteral("SQLite-PublicDomain")},
        {QStringLiteral("xxHash"), QStringLiteral("BSD-2-Clause"),
         QStringLiteral("Tolvane verifies every copy with the xxHash64 algorithm by Yann Collet, through the xxHash library, "
                        "used under the BSD 2-Clause License."),
         QStringLiteral("https://github.com/Cyan4973/xxHash"), QStringLiteral("xxHash-BSD-2-Clause")},
        {QStringLiteral("Exiv2"), QStringLiteral("GPL v2 or later"),
         QStringLiteral("Tolvane reads the capture time, camera and lens of photos with the Exiv2 library of Andreas Huggel "
                        "and the Exiv2 authors, used under the GNU General Public License version 2 or later."),
         QStringLiteral("https://github.com/Exiv2/exiv2"), QStringLiteral("GPL-2.0")},
        {QStringLiteral("LibRaw"), QStringLiteral("LGPL v2.1"),
         QStringLiteral("Tolvane draws the thumbnails of raw photos in its reports with LibRaw of LibRaw LLC, used under the "
                        "GNU Lesser General Public License version 2.1."),
         QStringLiteral("https://www.libraw.org"), QStringLiteral("COPYING.LGPLv2.1")},
        {QStringLiteral("qpdf"), QStringLiteral("Apache 2.0"),
         QStringLiteral("Tolvane assembles its PDF reports with qpdf by Jay Berkenbilt and contributors, used under the Apache "
                        "License 2.0."),
         QStringLiteral("https://github.com/qpdf/qpdf"), QStringLiteral("Apache-2.0")},
        {QStringLiteral("OpenSSL"), QStringLiteral("Apache 2.0"),
         QStringLiteral("The checksums of Tolvane's hash lists and the signatures of its records are computed with OpenSSL of the OpenSSL Project "
                        "Authors, used under the Apache License 2.0."),
         QStringLiteral("https://www.openssl.org/source/license.html"), QStringLiteral("Apache-2.0")},
        {QStringLiteral("libarchive"), QStringLiteral("BSD-2-Clause"),
         QStringLiteral("The zip of a support report is made with libarchive of Tim Kientzle and contributors, used under "
                        "the BSD 2-Clause License."),
         QStringLiteral("https://github.com/libarchive/libarchive"), QStringLiteral("libarchive-BSD-2-Clause")},
        {QStringLiteral("Zstandard"), QStringLiteral("BSD-3-Clause"),
         QStringLiteral("Tolvane compresses the records in its card history with Zstandard of Meta Platforms, Inc., used "
                        "under the BSD 3-Clause License."),
         QStringLiteral("https://github.com/facebook/zstd"), QStringLiteral("zstd-BSD-3-Clause")},
        {QStringLiteral("JSON for Modern C++"), QStringLiteral("MIT"),
         QStringLiteral("Tolvane reads and writes its run records with the JSON library of Niels Lohmann, used under the "
                        "MIT License."),
         QStringLiteral("https://github.com/nlohmann/json"), QStringLiteral("nlohmann-json-MIT")},
        {QStringLiteral("libcurl"), QStringLiteral("curl"),
         QStringLiteral("Droplets reach their storage server through libcurl of Daniel Stenberg and many "
                        "contributors, used under the curl licence."),
         QStringLiteral("https://curl.se/docs/copyright.html"), QStringLiteral("curl-License")},
        {QStringLiteral("Archivo, Archivo Narrow and Archivo Expanded"), QStringLiteral("SIL OFL 1.1"),
         QStringLiteral("Copyright 2020 The Archivo Project Authors and 2019 The Archivo Narrow Project Authors. Licensed "
                        "under the SIL Open Font License, Version 1.1; the full licence text ships inside the app beside the "
                        "fonts."),
         QStringLiteral("https://github.com/Omnibus-Type/Archivo"), QStringLiteral("Archivo-OFL-1.1")},
        {QStringLiteral("IBM Plex Mono"), QStringLiteral("SIL OFL 1.1"),
         QStringLiteral("Copyright 2017 IBM Corp., with Reserved Font Name \u201cPlex\u201d. Licensed under the SIL Open "
                        "Font License, Version 1.1; the full licence text ships inside the app beside the fonts."),
         QStringLiteral("https://github.com/IBM/plex"), QStringLiteral("IBM-Plex-Mono-OFL-1.1")},
    };
    return list;
}

// Looks only at the entry's licenseFile, so it also works for an entry that is not in the list
// above. Nothing is cached; each call asks the resource system again.
QString licenseResource(const Acknowledgement& entry)
{
    // The optional must be tested before it is dereferenced below, as reading an empty one is
    // undefined behaviour.
    if (!entry.licenseFile)
        return {};
    // The suffix is appended and never replaces part of the name, so dots in it are harmless:
    // COPYING.LGPLv2.1 becomes :/licenses/COPYING.LGPLv2.1.txt. An entry that already ended in
    // .txt would get the suffix twice and not be found.
    const QString path = QStringLiteral(":/licenses/") + *entry.licenseFile + QStringLiteral(".txt");
    // A path starting with ":/" is looked up in the resources built into the program, not on disk,
    // so the result depends on what was compiled in. Callers can test for both failure cases with
    // isEmpty().
    return QFile::exists(path) ? path : QString();
}

} // namespace tolvane::ui
