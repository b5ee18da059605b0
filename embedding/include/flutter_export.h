// Export/import decoration of the substitute embedding's C API.
#ifndef KELVOR_EMBEDDING_FLUTTER_EXPORT_H_
#define KELVOR_EMBEDDING_FLUTTER_EXPORT_H_

#ifdef FLUTTER_DESKTOP_LIBRARY
#define FLUTTER_EXPORT __declspec(dllexport)
#else
#define FLUTTER_EXPORT __declspec(dllimport)
#endif

#endif  // KELVOR_EMBEDDING_FLUTTER_EXPORT_H_
