// impl_qopt.h: registration and teardown entries of the 8-bit backend "qopt_nhwc" (id 30),
// called by impl_init and impl_uninit.
#ifndef KAZ_IMPL_QOPT_IMPL_QOPT_H
#define KAZ_IMPL_QOPT_IMPL_QOPT_H

struct znrt_net;

// Enters the backend's kernels under id 30 (none yet) and an empty worker pool as its group 0.
void impl_qopt_nhwc_init(znrt_net* net);
// Destroys the backend's pools with their workers and its matrix contexts.
void impl_qopt_nhwc_uninit(znrt_net* net);

#endif
