# Precompiled headers: the Qt and standard headers most of our files include, parsed once per
# build instead of once per file, which is most of what a file costs to compile. Each kind of
# header set is compiled once, by a target of its own with the same usage requirements as the
# targets that reuse it: gcc refuses a precompiled header made under other macros, and with
# -Winvalid-pch and -Werror that is a build error rather than a quietly slow build.
#
# clang-tidy's build leaves them off and reads every header as written, so a file that compiles
# only because the set brings in a header it forgot to include still fails there.
option(VELMORA_PRECOMPILED_HEADERS
    "Precompile the Qt and standard headers most files include" ON)

set(velmora_headers_core
    <algorithm> <atomic> <chrono> <condition_variable> <functional> <memory> <mutex>
    <optional> <string_view> <thread> <vector>
    <QByteArray> <QDir> <QFile> <QList> <QObject> <QRegularExpression> <QString>
    <QStringList>)
set(velmora_headers_widgets ${velmora_headers_core}
    <QApplication> <QLabel> <QLineEdit> <QPushButton> <QSpinBox> <QTextEdit> <QTimer>
    <QWidget>)
set(velmora_headers_test ${velmora_headers_core} <QSignalSpy> <QTemporaryDir> <QTest>)
set(velmora_headers_widgets_test ${velmora_headers_widgets} <QSignalSpy> <QTemporaryDir>
    <QTest>)

# The target that compiles the headers of one kind, linked like the targets that reuse them.
# A kind with QtTest in it is made in the folder of its tests: QtTest's macros name the folder.
function(velmora_add_precompiled_headers kind)
    if(NOT VELMORA_PRECOMPILED_HEADERS)
        return()
    endif()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/velmora_headers_${kind}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the precompiled headers alone.\n")
    add_library(velmora_headers_${kind} OBJECT ${source})
    set_target_properties(velmora_headers_${kind} PROPERTIES AUTOMOC OFF)
    target_link_libraries(velmora_headers_${kind} PRIVATE ${ARGN})
    velmora_compile_options(velmora_headers_${kind})
    target_precompile_headers(velmora_headers_${kind} PRIVATE ${velmora_headers_${kind}})
endfunction()

# An executable's Qt classes live in its own files, which include their moc output, so the
# file moc's step adds is empty: loading the headers into it would cost more than it compiles.
function(velmora_reuse_precompiled_headers target kind)
    if(NOT VELMORA_PRECOMPILED_HEADERS)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM velmora_headers_${kind})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL EXECUTABLE)
        set_source_files_properties(
            ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()
