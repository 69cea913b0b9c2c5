// The payloads of the program's events. Operation results and the records they
// share with events are generated from the program (contract.ts).
import type { Notification } from "./contract";

export interface ShareAcceptedEvent {
  minerId: string;
  difficulty: number;
  nonce: string;
  header: string;
  hash: string;
  worker: string;
  time: number;
}

export interface ShareRejectedEvent {
  minerId: string;
  reason: string;
}

export interface BlockFoundEvent {
  hash: string;
  height: number;
}

export interface MinerDisconnectedEvent {
  id: string;
}

// A device scan's progress: `done` of `total` addresses, `found` devices so far.
export interface ScanProgress {
  done: number;
  total: number;
  found: number;
}

// A new event for the bell's history (id 0: a test, not stored); `toast` when
// the page channel is enabled for its kind.
export interface NotifyEvent extends Notification {
  toast: boolean;
}

export interface NotifyDeliveryEvent {
  ids: number[];
  channel: string;
  state: string;
}
