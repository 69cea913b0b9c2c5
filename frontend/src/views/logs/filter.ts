// Which log entries the Logs view shows, and the bounded shared list.
import type { LogEntry } from "../../api";

export const levelFilters = ["all", "debug", "info", "warn", "error"] as const;
export type LevelFilter = (typeof levelFilters)[number];

export const maxLogEntries = 1000;

function text(value: unknown): string {
  return typeof value === "string" ? value : value == null ? "" : String(value);
}

// `worker` is a whole worker name ("" for every worker): an entry is about
// that worker when its message names it.
export function entryShown(entry: LogEntry, level: LevelFilter, filter: string, worker = ""): boolean {
  if (level !== "all" && entry.level !== level) return false;
  if (worker !== "" && !text(entry.message).includes(worker)) return false;
  if (filter === "") return true;
  const needle = filter.toLowerCase();
  return text(entry.message).toLowerCase().includes(needle) || text(entry.component).toLowerCase().includes(needle);
}

// The list with `entry` appended, keeping only the newest `maxLogEntries`.
export function appended(list: readonly LogEntry[], entry: LogEntry): LogEntry[] {
  const next = [...list, entry];
  return next.length > maxLogEntries ? next.slice(next.length - maxLogEntries) : next;
}

export function levelColour(level: unknown): string {
  switch (level) {
    case "info":
      return "var(--accent)";
    case "warn":
      return "var(--warning)";
    case "error":
      return "var(--error)";
    default:
      return "var(--text-secondary)";
  }
}
