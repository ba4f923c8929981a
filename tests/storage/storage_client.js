// A Node gRPC client of proto.Storage (@grpc/grpc-js with the schema loaded at run time) for the tests.
// usage: node storage_client.js NODE_MODULES PROTO_FILE PORT METHOD REQUEST_JSON
// Prints the reply as one line of JSON (field names as declared, 64-bit numbers as text, zero values
// included), or "ERROR <code number> <details>" for a failed call.
const path = require('path');
const [nodeModules, protoFile, port, method, payload] = process.argv.slice(2);
const grpc = require(path.join(nodeModules, '@grpc/grpc-js'));
const loader = require(path.join(nodeModules, '@grpc/proto-loader'));

const definition = loader.loadSync(protoFile, {keepCase: true, longs: String, enums: String, defaults: true});
const proto = grpc.loadPackageDefinition(definition).proto;
const client = new proto.Storage('127.0.0.1:' + port, grpc.credentials.createInsecure());
const deadline = new Date(Date.now() + 30000);
client[method](JSON.parse(payload), {deadline}, (err, reply) => {
  if (err) {
    console.log('ERROR ' + err.code + ' ' + err.details);
  } else {
    console.log(JSON.stringify(reply));
  }
  client.close();
});
