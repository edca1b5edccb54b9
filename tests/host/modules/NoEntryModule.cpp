// A test module that is a shared library but no plug-in: it lacks both entry points.
extern "C" __attribute__((visibility("default"))) int kvxTestUnrelatedFunction() { return 0; }
