// kaz_luma_veil.cpp: the exported bokeh interface of libkaz_luma_veil.so.
#include "kaz_luma_veil.h"
