"""solve_serialized_request reads a bytearray before it lets the interpreter
lock go: another thread may resize (and free) the buffer meanwhile."""

import threading

import fennix
from kelvane.linear_solver import linear_solver_pb2 as pb


def test_a_bytearray_resized_by_another_thread_is_read_whole():
    model = pb.MPModelProto(maximize=True)
    for i in range(200):
        model.variable.add(lower_bound=0.0, upper_bound=1.0, objective_coefficient=float(i % 7))
    raw = pb.MPModelRequest(model=model, solver_name="clp").SerializeToString()
    buffer = bytearray(raw)
    done = threading.Event()

    def resize():
        while not done.is_set():
            buffer[:] = b""
            buffer[:] = raw + b"\x00" * 4096  # a new allocation each time
            buffer[:] = raw

    thread = threading.Thread(target=resize)
    thread.start()
    try:
        helper = fennix.ModelSolverHelper("clp")
        statuses = set()
        for _ in range(200):
            try:
                out = helper.solve_serialized_request(buffer)
            except ValueError:  # caught with the trailing zeros: not a request
                continue
            statuses.add(pb.MPSolutionResponse.FromString(out).status)
    finally:
        done.set()
        thread.join()
    # Whole requests (optimal) or the empty one (no model): never a mixture.
    assert statuses <= {pb.MPSOLVER_OPTIMAL, pb.MPSOLVER_MODEL_INVALID}
    assert pb.MPSOLVER_OPTIMAL in statuses
