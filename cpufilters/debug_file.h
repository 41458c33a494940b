// debug_file.h: opening the files of the debug writers. A writer's path comes from its caller, so
// the last component is never followed when it is a symbolic link: a link planted under the
// name would otherwise redirect the write to whatever file it names.
#ifndef KAZ_CPUFILTERS_DEBUG_FILE_H
#define KAZ_CPUFILTERS_DEBUG_FILE_H

#include <stdio.h>

// path opened for writing as fopen's "wb" (created or emptied) or, with append, "ab"; a new file
// gets mode 0644 less the umask. Null for a null path, a symbolic link, or a file that cannot be
// opened.
FILE* OpenDebugFile(const char* path, bool append);

#endif
