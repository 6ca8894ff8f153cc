// A tiny library the module layer's tests load and bind.
extern "C" __attribute__((visibility("default"))) int k470_test_answer(int x) { return x * 2 + 1; }
