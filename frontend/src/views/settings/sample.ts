// The sample node configuration shown under the node form.

export interface SampleInput {
  user: string;
  password: string;
  port: number;
  host: string;
  zmqBlock: string;
}

// The port at the end of a ZMQ endpoint (digits after the last ":"), else 28332.
export function zmqPort(endpoint: string): string {
  const match = /:(\d+)$/.exec(endpoint.trim());
  return match ? match[1] : "28332";
}

// A saved password comes back masked; the sample then shows the placeholder.
const masked = "••••••••";

export function sampleNodeConfig(input: SampleInput): string[] {
  const host = input.host.trim();
  const lines = [
    "# Orefold - RPC Configuration",
    "server=1",
    `rpcuser=${input.user || "yourusername"}`,
    `rpcpassword=${input.password && input.password !== masked ? input.password : "yourpassword"}`,
    `rpcport=${input.port}`,
    "rpcallowip=127.0.0.1",
  ];
  if (host !== "127.0.0.1" && host !== "localhost" && host !== "") lines.push(`rpcallowip=${host}`);
  lines.push("", "# Required for mining", "txindex=1");
  if (input.zmqBlock.trim() !== "") {
    lines.push("", "# Instant block notifications (ZMQ)", `zmqpubhashblock=tcp://0.0.0.0:${zmqPort(input.zmqBlock)}`);
  }
  return lines;
}
