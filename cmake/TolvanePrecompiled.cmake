# Most of a fresh build's time went into parsing the same Qt, GoogleTest and
# standard headers again for every source. They are parsed once per kind of
# target into a precompiled header and shared by every target of that kind.
#
# A precompiled header is only taken by a compile whose flags and macros agree
# with the one it was made with (-O level aside, _REENTRANT from -pthread and
# the test libraries' macros count), so each kind has a small header-only
# target that makes it, linked exactly as the targets that reuse it are, and
# every one of them is compiled with -pthread, as many already are through
# the libraries they link. -Winvalid-pch says so in the build
# log when a header is passed over, rather than the build slowing quietly.

set(TOLVANE_CORE_HEADERS
  <algorithm> <atomic> <chrono> <filesystem> <fstream> <functional> <map>
  <memory> <mutex> <optional> <set> <sstream> <string> <thread> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QObject> <QProcess> <QRegularExpression>
  <QStandardPaths> <QString> <QStringList> <QTemporaryDir> <QTimer> <QVariant>)
set(TOLVANE_WIDGET_HEADERS
  <QApplication> <QWidget> <QPainter> <QPainterPath> <QVBoxLayout> <QHBoxLayout>
  <QLabel> <QPushButton> <QAbstractButton> <QLineEdit> <QDialog> <QScrollArea>
  <QMenu> <QAction> <QMouseEvent> <QKeyEvent> <QScreen> <QMimeData> <QUrl>
  <QImage> <QPixmap> <QPointer>)
set(TOLVANE_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# One header-only target that makes the precompiled header of a kind.
#   tolvane_precompiled(TolvaneTestHeaders TEST HEADERS ... LINKS ...)
function(tolvane_precompiled name)
  cmake_parse_arguments(P "TEST" "" "HEADERS;LINKS" ${ARGN})
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/precompiled/${name}.cpp CONTENT "")
  add_library(${name} STATIC ${CMAKE_BINARY_DIR}/precompiled/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${P_LINKS})
  target_compile_options(${name} PRIVATE -pthread)
  if(P_TEST)
    target_compile_options(${name} PRIVATE -O1)
  endif()
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# A target parses its kind's headers from the precompiled one.
function(tolvane_use_precompiled target name)
  target_precompile_headers(${target} REUSE_FROM ${name})
  target_compile_options(${target} PRIVATE -pthread -Winvalid-pch)
endfunction()
