"""Runs the structure check over small trees that each hold one fault (or none)."""
import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import check_structure  # noqa: E402


def function_of(lines, name="Work", prefix=""):
    body = "\n".join(f"    x += {k};" for k in range(lines - 2))
    return f"{prefix}int {name}(int x) {{\n{body}\n}}\n"


# (what, files of the tree, the problem expected, or None for a clean tree)
CASES = [
    ("include down a layer", {"twain_source/protocol/A.cpp": '#include "twain_source/engine/B.h"\n'}, None),
    ("include up a layer", {"twain_source/engine/A.cpp": '#include "twain_source/protocol/B.h"\n'},
     "twain_source/engine/A.cpp: includes twain_source/protocol/B.h, from engine/ up into protocol/"),
    ("a qt/ folder sits in its folder's layer",
     {"twain_source/engine/qt/A.cpp": '#include "twain_source/engine/B.h"\n#include "twain_source/res/C.h"\n'},
     None),
    ("a qt/ folder includes up", {"twain_source/views/qt/A.cpp": '#include "twain_source/ui/qt/D.h"\n'},
     "from views/ up into ui/"),
    ("tests may include any layer", {"twain_source/engine/tests/T.cpp": '#include "twain_source/session/S.h"\n'},
     None),
    ("the module entry is the top", {"twain_source/session/S.cpp": '#include "twain_source/Entry.h"\n'},
     "from session/ up into the root/"),
    ("a folder with no place", {"twain_source/gadgets/G.h": '#include "twain_source/res/R.h"\n'},
     "folder twain_source/gadgets/ has no place in the layer order"),
    ("access library chip into session",
     {"scanner_access/chip/A.cpp": '#include "scanner_access/session/ScanSession.h"\n'},
     "from chip/ up into session/"),
    ("access library scan into calibration",
     {"scanner_access/scan/A.cpp": '#include "scanner_access/calibration/Calibration.h"\n'}, None),
    ("panel into the data source", {"panel/imagefiles/A.cpp": '#include "twain_source/image/Surfaces.h"\n'},
     "panel/imagefiles/A.cpp: includes twain_source/image/Surfaces.h"),
    ("fax sender's test into the data source", {"fax_sender/engine/tests/T.cpp": '#include "twain_source/res/R.h"\n'},
     "fax_sender/engine/tests/T.cpp: includes twain_source/res/R.h"),
    ("fax sender into common", {"fax_sender/engine/A.cpp": '#include "common/image/BmpHeader.h"\n'}, None),
    ("libtiff outside the codecs", {"common/image/A.cpp": "#include <tiffio.h>\n"}, "<tiffio.h> outside"),
    ("libjpeg in a test outside the codecs", {"panel/tests/A.cpp": "#  include <jpeglib.h>\n"}, "<jpeglib.h>"),
    ("libjpeg inside the codecs", {"platform/codecs/J.cpp": "#include <jpeglib.h>\n#include <jerror.h>\n"}, None),
    ("panel dialogs into the program", {"panel/dialogs/A.cpp": '#include "panel/quintaven/P.h"\n'},
     "from dialogs/ up into quintaven/"),
    ("fax engine parts among themselves", {"fax_sender/engine/apf/A.cpp": '#include "fax_sender/engine/convert/C.h"\n'},
     "from apf/ up into convert/"),
    ("fax engine part into the engine's root", {"fax_sender/engine/send/A.cpp": '#include "fax_sender/engine/E.h"\n'},
     None),
    ("adapter into its fake", {"driver_adapter/tb01lld/A.cpp": '#include "driver_adapter/fake/F.h"\n'},
     "from tb01lld/ up into fake/"),
    ("platform layer up", {"platform/clock/A.cpp": '#include "platform/paths/P.h"\n'}, "from clock/ up into paths/"),
    ("common image into archive", {"common/image/A.cpp": '#include "common/archive/CArchive.h"\n'},
     "from image/ up into archive/"),
    ("simulated scanner into the fax line", {"simulator/scanner/A.cpp": '#include "simulator/faxline/L.h"\n'},
     "from scanner/ up into faxline/"),
    ("two units that include each other",
     {"common/ui/A.h": "#pragma once\n", "common/ui/A.cpp": '#include "common/ui/A.h"\n#include "common/ui/B.h"\n',
      "common/ui/B.h": "#pragma once\n", "common/ui/B.cpp": '#include "common/ui/B.h"\n#include "common/ui/A.h"\n'},
     "include cycle among 2 units: common/ui/A.cpp includes common/ui/B.h, common/ui/B.cpp includes common/ui/A.h"),
    ("a cycle of three headers, one named beside its includer",
     {"common/ui/A.h": '#include "common/ui/B.h"\n', "common/ui/B.h": '#include "C.h"\n',
      "common/ui/C.h": '#include "common/ui/A.h"\n'}, "include cycle among 3 units"),
    ("a unit's own header and private header are no cycle",
     {"simulator/S.h": "#pragma once\n", "simulator/SInternal.h": '#include "simulator/S.h"\n',
      "simulator/S.cpp": '#include "simulator/S.h"\n#include "simulator/SInternal.h"\n',
      "simulator/SMore.cpp": '#include "simulator/SInternal.h"\n'}, None),
    ("tests may include each other's units",
     {"common/tests/A.cpp": '#include "common/tests/B.h"\n', "common/tests/B.h": '#include "common/tests/A.h"\n',
      "common/tests/A.h": "#pragma once\n", "common/tests/B.cpp": '#include "common/tests/A.h"\n'}, None),
    ("Qt Widgets outside a qt/ folder", {"twain_source/session/S.cpp": "#include <QApplication>\n"},
     "twain_source/session/S.cpp: includes the Qt Widgets header <QApplication> outside a qt/ folder"),
    ("Qt Widgets by module path", {"common/image/A.h": "#include <QtWidgets/QWidget>\n"}, "<QtWidgets/QWidget>"),
    ("Qt Widgets in a qt/ folder, a test or a tool",
     {"twain_source/session/qt/S.cpp": "#include <QApplication>\n", "panel/tests/T.cpp": "#include <QWidget>\n",
      "tools/demo/main.cpp": "#include <QDialog>\n"}, None),
    ("Qt Gui outside a qt/ folder", {"common/image/A.cpp": "#include <QImage>\n#include <QPainter>\n"}, None),
    ("product code includes the stand-in window",
     {"twain_source/session/S.cpp": '#include "twain_source/testsupport/Stub.h"\n',
      "twain_source/testsupport/Stub.h": "#pragma once\n"},
     "twain_source/session/S.cpp: includes the test-support header twain_source/testsupport/Stub.h"),
    ("product code includes a test bench built only for tests",
     {"simulator/scanner/CMakeLists.txt": "add_library(sim STATIC Sim.cpp)\nif(BUILD_TESTING)\n"
                                          "    add_library(bench STATIC Bench.cpp)\nendif()\n",
      "simulator/scanner/Bench.h": "#pragma once\n", "simulator/scanner/Bench.cpp": '#include "simulator/scanner/Bench.h"\n',
      "simulator/scanner/Sim.cpp": '#include "simulator/scanner/Bench.h"\n'},
     "simulator/scanner/Sim.cpp: includes the test-support header simulator/scanner/Bench.h"),
    ("a product target links test support",
     {"twain_source/CMakeLists.txt": "add_library(Vel MODULE Entry.cpp)  # the module\n"
                                     "target_link_libraries(Vel PRIVATE ds_window)\n",
      "twain_source/session/CMakeLists.txt": "add_library(ds_window STATIC W.cpp)\n"
                                             "target_link_libraries(ds_window PUBLIC\n    ds_ui stub_window)\n",
      "twain_source/testsupport/CMakeLists.txt": "add_library(stub_window OBJECT Stub.cpp)\n"},
     "product target ds_window (twain_source/session/): links the test-support target stub_window"),
    ("a product target links GoogleTest through a tool's library",
     {"panel/CMakeLists.txt": "add_executable(panel main.cpp)\ntarget_link_libraries(panel PRIVATE rig)\n",
      "tools/rig/CMakeLists.txt": 'add_library(rig STATIC Rig.cpp)\ntarget_link_libraries(rig PUBLIC "GTest::gtest")\n'},
     "product target panel (panel/): links the test-support target rig -> GTest::gtest"),
    ("a product target builds a test-support source",
     {"platform/CMakeLists.txt": "add_library(plat STATIC ${CMAKE_SOURCE_DIR}/platform/testsupport/TestRoot.cpp)\n"},
     "product target plat (platform/): builds the test-support source platform/testsupport/TestRoot.cpp"),
    ("tests and test-only targets may link test support",
     {"common/CMakeLists.txt": "add_library(img STATIC I.cpp)\nif(NOT BUILD_TESTING)\n  return()\nendif()\n"
                               "add_library(rig STATIC R.cpp)\ntarget_link_libraries(rig PUBLIC img GTest::gtest)\n",
      "common/tests/CMakeLists.txt": "k470_add_test(NAME img_tests SOURCES T.cpp LIBS img rig stub)\n",
      "simulator/CMakeLists.txt": "if(BUILD_TESTING)\n  add_library(bench STATIC B.cpp)\n"
                                  "  target_link_libraries(bench GTest::gtest)\nelse()\n  add_library(x STATIC X.cpp)\nendif()\n",
      "twain_source/testsupport/CMakeLists.txt": "add_library(stub OBJECT S.cpp)\ntarget_link_libraries(stub PUBLIC img)\n"},
     None),
    ("a Qt-free target links Qt Widgets",
     {"twain_source/session/CMakeLists.txt": "add_library(ds_session STATIC S.cpp)\n"
                                             "target_link_libraries(ds_session PUBLIC Qt6::Core Qt6::Widgets)\n"},
     "product target ds_session (twain_source/session/) has no qt/ source but links Qt Widgets: Qt6::Widgets"),
    ("a Qt-free target links Qt Widgets through a tool's library",
     {"panel/CMakeLists.txt": "add_library(imaging STATIC I.cpp)\ntarget_link_libraries(imaging PUBLIC printing)\n",
      "tools/print/CMakeLists.txt": "add_library(printing STATIC P.cpp)\n"
                                    "target_link_libraries(printing PUBLIC Qt6::PrintSupport)\n"},
     "product target imaging (panel/) has no qt/ source but links Qt Widgets: printing -> Qt6::PrintSupport"),
    ("qt/ targets, and what links them, may link Qt Widgets; tests and tools too",
     {"twain_source/CMakeLists.txt": "add_library(Vel MODULE Entry.cpp)\ntarget_link_libraries(Vel PRIVATE ds_window)\n",
      "twain_source/session/CMakeLists.txt": "add_library(ds_window STATIC qt/W.cpp)\n"
                                             "target_link_libraries(ds_window PUBLIC ds_session Qt6::Widgets)\n"
                                             "add_library(ds_session STATIC S.cpp)\n"
                                             "target_link_libraries(ds_session PUBLIC Qt6::Core Qt6::Gui)\n",
      "common/ui/qt/CMakeLists.txt": "add_library(ui_qt STATIC B.cpp)\ntarget_link_libraries(ui_qt PUBLIC Qt6::Widgets)\n",
      "common/ui/tests/CMakeLists.txt": "k470_add_test(NAME ui_tests SOURCES T.cpp LIBS Qt6::Widgets)\n",
      "tools/demo/CMakeLists.txt": "add_executable(demo main.cpp)\ntarget_link_libraries(demo Qt6::Widgets)\n"},
     None),
    ("function of 120 lines", {"common/A.cpp": function_of(120)}, None),
    ("function of 121 lines", {"common/A.cpp": function_of(121)}, "common/A.cpp:1: Work is 121 lines"),
    ("long function in a header", {"common/A.h": "#pragma once\n" + function_of(121, prefix="inline ")},
     "common/A.h:2: Work is 121 lines"),
    ("long member function after a constructor's braced initializers",
     {"common/A.cpp": "namespace n {\nC::C() : a_{1}, b_(2), c_{} {\n}\n"
                      + function_of(121, name="C::Run", prefix="// a comment with a { brace\n")
                      + "}  // namespace n\n"},
     "common/A.cpp:5: C::Run is 121 lines"),
    ("template line counts", {"common/A.cpp": function_of(120, name="Page<M>::Move",
                                                          prefix="template <class M>\n")},
     "Page<M>::Move is 121 lines"),
    ("braces in strings do not end a function early",
     {"common/A.cpp": 'const char* Text() {\n    return "}}}";\n}\n' + function_of(121)},
     "common/A.cpp:4: Work is 121 lines"),
    ("long function inside extern \"C\"", {"common/A.cpp": 'extern "C" {\n' + function_of(121) + "}\n"},
     "common/A.cpp:2: Work is 121 lines"),
    ("a long initializer is not a function",
     {"common/A.cpp": "const int kValues[] = {\n" + "    1,\n" * 130 + "};\n"}, None),
    ("long function in a test", {"common/tests/A.cpp": function_of(200)}, None),
    ("long function in a table", {"scanner_access/chip/MotorTables.cpp": function_of(200)}, None),
    ("file of 801 lines", {"simulator/A.cpp": "\n" * 801}, "simulator/A.cpp: 801 lines"),
    ("file of 800 lines", {"simulator/A.cpp": "\n" * 800}, None),
    ("long file under bench/", {"bench/A.cpp": "\n" * 900}, None),
]


class StructureCheckTest(unittest.TestCase):
    def test_each_fault_is_found_and_only_it(self):
        for what, files, expected in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                problems, _ = check_structure.check(root)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])

    def test_a_pending_entry_stands_only_for_itself(self):
        # The check is given two entries of its own: one the tree holds and one it no longer does.
        pending = ("twain_source/views/V.h", "twain_source/ui/U.h")
        gone = ("twain_source/engine/E.h", "twain_source/protocol/P.h")
        with tempfile.TemporaryDirectory() as root, \
                mock.patch.object(check_structure, "PENDING_UP_INCLUDES", {pending, gone}):
            os.makedirs(os.path.join(root, os.path.dirname(pending[0])))
            with open(os.path.join(root, pending[0]), "w") as f:
                f.write(f'#include "{pending[1]}"\n#include "twain_source/session/S.h"\n')
            problems, stale = check_structure.check(root)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("twain_source/session/S.h", problems[0])
        self.assertNotIn(str(pending), stale)
        self.assertIn(str(gone), stale)


if __name__ == "__main__":
    unittest.main()
