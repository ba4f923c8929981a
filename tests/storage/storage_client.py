#!/usr/bin/python3
"""A Python gRPC client of proto.Storage for the tests.

usage: storage_client.py PROTO_DIR PORT METHOD REQUEST_JSON
       storage_client.py PROTO_DIR PORT raw:/full/Method HEX_BYTES

Prints the reply as one line of JSON (proto field names, zero values included), or
"ERROR <code number> <details>" for a failed call.
"""
import json
import sys

sys.path.insert(0, sys.argv[1])

import grpc  # noqa: E402
from google.protobuf import json_format  # noqa: E402

import storage_pb2  # noqa: E402

METHODS = {
    "GetOrderAccount": (storage_pb2.GetOrderAccountRequest, storage_pb2.GetOrderAccountResp),
    "GetOrderMerkle": (storage_pb2.GetOrderMerkleRequest, storage_pb2.GetOrderMerkleResp),
    "GetOrderMiner": (storage_pb2.GetOrderMinerRequest, storage_pb2.GetOrderMinerResp),
}


def main():
    port, method, payload = sys.argv[2], sys.argv[3], sys.argv[4]
    with grpc.insecure_channel("127.0.0.1:" + port) as channel:
        try:
            if method.startswith("raw:"):
                call = channel.unary_unary(method[4:], request_serializer=lambda b: b,
                                           response_deserializer=lambda b: b)
                reply = call(bytes.fromhex(payload), timeout=30)
                print(json.dumps({"raw": reply.hex()}))
                return
            req_type, resp_type = METHODS[method]
            call = channel.unary_unary("/proto.Storage/" + method,
                                       request_serializer=req_type.SerializeToString,
                                       response_deserializer=resp_type.FromString)
            reply = call(json_format.Parse(payload, req_type()), timeout=30)
            print(json.dumps(json_format.MessageToDict(reply, preserving_proto_field_name=True,
                                                       including_default_value_fields=True)))
        except grpc.RpcError as err:
            print("ERROR %d %s" % (err.code().value[0], err.details()))


if __name__ == "__main__":
    main()
