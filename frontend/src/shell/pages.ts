// The pages in the side bar's order; the start page is the first.
import type { PageId } from "../stores";

export interface PageInfo {
  id: PageId;
  label: string;
  icon: string;
}

export const pages: readonly PageInfo[] = [
  { id: "dashboard", label: "Dashboard", icon: "reactor" },
  { id: "miners", label: "Miners", icon: "chip" },
  { id: "mining", label: "Mining", icon: "server-rack" },
  { id: "logs", label: "Logs", icon: "datastream" },
  { id: "history", label: "History", icon: "cube" },
];
