// What the page knows about pointing one discovered device at this server.
export interface ConnectState {
  busy?: boolean;
  done?: boolean;
  error?: string;
}
