// Built by the layer check with LAYER_HEADER naming one of our headers and the
// include path of one layer: it compiles only where that layer may use it.
#include LAYER_HEADER
