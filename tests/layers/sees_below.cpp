// Compiled with pcm's include path: pcm's own header and base's are found.
#include "base/base.h"
#include "pcm/pcm.h"
