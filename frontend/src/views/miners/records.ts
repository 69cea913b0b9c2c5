import type { DeviceConnection } from "../../api";

// What the page knows about pointing one discovered device at this server.
export interface ConnectState {
  busy?: boolean;
  done?: boolean;
  error?: string;
  poolAfter?: string; // the pool the device reports once told

}

// The page's state of a device from what ConnectDevice answered.
export function connectState(result: DeviceConnection): ConnectState {
  if (result.error) return { error: `Configure failed: ${result.error}` };
  return { done: true, poolAfter: result.poolAfter };
}
