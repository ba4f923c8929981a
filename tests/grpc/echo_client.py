"""A second gRPC client for the transport tests: python3-grpcio with generic unary calls.

Usage: echo_client.py <dir with echo_test_pb2.py> <port>
"""
import sys

import grpc

sys.path.insert(0, sys.argv[1])
import echo_test_pb2 as pb  # noqa: E402

channel = grpc.insecure_channel("127.0.0.1:" + sys.argv[2])


def method(name):
    return channel.unary_unary("/jox.test.Echo/" + name,
                               request_serializer=pb.EchoRequest.SerializeToString,
                               response_deserializer=pb.EchoReply.FromString)


def report_error(call, request, show_details=True):
    try:
        call(request, timeout=30)
        print("unexpected success")
    except grpc.RpcError as error:
        print("error", error.code().name, error.details() if show_details else "")


reply, call = method("Say").with_call(pb.EchoRequest(text="from python"), timeout=30)
print("ok", reply.text, call.code().name)
report_error(method("Say"), pb.EchoRequest(fail_code=5, fail_message="missing order"))
report_error(method("Other"), pb.EchoRequest())
try:
    method("Say")(pb.EchoRequest(payload=b"x" * (5 << 20)), timeout=30)
    print("unexpected success")
except grpc.RpcError as error:
    print("error", error.code().name)
