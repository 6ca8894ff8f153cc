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
        # The tree excuses nothing today, so the check is given two entries: one the tree holds and
        # one it no longer does.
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
