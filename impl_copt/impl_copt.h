// impl_copt.h: registration entries of the float backends "copt" (id 27, NCHW) and
// "copt_nhwc" (id 28, NHWC), called by impl_init.
#ifndef KAZ_IMPL_COPT_IMPL_COPT_H
#define KAZ_IMPL_COPT_IMPL_COPT_H

struct znrt_net;

// Each enters its kernels in the net's kernel tables under its id (none yet) and prepares the
// float backends' shared thread-group registry. Returns nothing and leaves the status alone.
void impl_copt_init(znrt_net* net);
void impl_copt_nhwc_init(znrt_net* net);

#endif
