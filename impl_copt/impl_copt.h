// impl_copt.h: registration entries of the float backends "copt" (id 27, NCHW) and
// "copt_nhwc" (id 28, NHWC), called by impl_init.
#ifndef KAZ_IMPL_COPT_IMPL_COPT_H
#define KAZ_IMPL_COPT_IMPL_COPT_H

struct znrt_net;

// Each enters (or replaces) its backend's kernel for every op kind it serves, under its own id
// only, and creates the float backends' shared thread-group registry unless it exists. Returns
// nothing and leaves the status alone.
void impl_copt_init(znrt_net* net);
void impl_copt_nhwc_init(znrt_net* net);

#endif
