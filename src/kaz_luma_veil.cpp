// kaz_luma_veil.cpp: the unit of libkaz_luma_veil.so itself. The exported functions are those of
// the bokeh interface library (lumaveil_*.cpp), linked in whole; exports.map keeps every other
// name of the subsystem libraries hidden.
#include "kaz_luma_veil.h"
