// The page's one way to the program: call(op, ...args) and on(event, handler).
// The per-launch token comes from the address's fragment (#token=…), which the
// program prints or opens; it is kept for the page's lifetime and sent as a
// header on every call and as a query parameter on the event socket.

export interface EventEnvelope<T = unknown> {
  name: string;
  payload: T;
  // Share events are thinned to a bounded rate; this many were left out before this one.
  skipped?: number;
}

export type EventHandler<T = unknown> = (payload: T, envelope: EventEnvelope<T>) => void;

export class BridgeError extends Error {
  constructor(message: string, readonly status: number) {
    super(message);
    this.name = "BridgeError";
  }
}

function readToken(): string {
  const fragment = new URLSearchParams(window.location.hash.slice(1));
  return fragment.get("token") ?? "";
}

const token = readToken();

// Whether the address carried a token at all (a page opened without it can
// only say that it is not authorised).
export function hasToken(): boolean {
  return token !== "";
}
// Fetches a download (GET /api/export/…) with the token in its header and hands
// it to the browser as a file; the token never goes into an address the
// browser would keep. Rejects with the program's error text.
export async function download(path: string, query: Record<string, string>, filename: string): Promise<void> {
  const response = await fetch(`${path}?${new URLSearchParams(query)}`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  if (!response.ok) {
    const answer = await response.json().catch(() => ({ error: `HTTP ${response.status}` }));
    throw new BridgeError(answer.error ?? `HTTP ${response.status}`, response.status);
  }
  const url = URL.createObjectURL(await response.blob());
  const link = document.createElement("a");
  link.href = url;
  link.download = filename;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// The payload's type is known to each listener (api/index.ts), not to the table.
const handlers = new Map<string, Set<EventHandler>>();
let socket: WebSocket | null = null;
let retryDelayMs = 500;
const maxRetryDelayMs = 10_000;

// Calls an operation of the program. Resolves with its result; rejects with
// the operation's own error text, or with the refusal of a malformed call.
export async function call<T = unknown>(op: string, ...args: unknown[]): Promise<T> {
  const response = await fetch(`/api/${encodeURIComponent(op)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify(args),
  });
  let answer: { result?: T; error?: string };
  try {
    answer = await response.json();
  } catch {
    throw new BridgeError(`${op}: HTTP ${response.status}`, response.status);
  }
  if (answer.error !== undefined) throw new BridgeError(answer.error, response.status);
  return answer.result as T;
}

// Listens to a named event; returns the function that stops listening.
export function on<T = unknown>(event: string, handler: EventHandler<T>): () => void {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  const stored = handler as EventHandler;
  set.add(stored);
  connect();
  return () => {
    set?.delete(stored);
  };
}

function dispatch(envelope: EventEnvelope): void {
  for (const handler of handlers.get(envelope.name) ?? []) {
    try {
      handler(envelope.payload, envelope);
    } catch (fault) {
      console.error(`handler of ${envelope.name} failed`, fault);
    }
  }
}

// One socket for all listeners, reopened with a growing delay when it drops
// (the program restarted, or dropped a page that stopped reading).
function connect(): void {
  if (socket) return;
  const url = `ws://${window.location.host}/api/events?token=${encodeURIComponent(token)}`;
  const opened = new WebSocket(url);
  socket = opened;
  opened.onopen = () => {
    retryDelayMs = 500;
  };
  opened.onmessage = (message: MessageEvent<string>) => {
    try {
      dispatch(JSON.parse(message.data) as EventEnvelope);
    } catch (fault) {
      console.error("unreadable event", fault);
    }
  };
  opened.onclose = () => {
    socket = null;
    setTimeout(connect, retryDelayMs);
    retryDelayMs = Math.min(retryDelayMs * 2, maxRetryDelayMs);
  };
}
