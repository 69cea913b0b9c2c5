// The export's time range: the two date-time fields (local time) as Unix seconds.

export interface ExportRange {
  from: number;
  to: number;
}

// "YYYY-MM-DDTHH:MM" in local time, as a datetime-local field holds it.
export function localField(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// An empty field leaves that end open; a range that ends before it starts is refused.
export function exportRange(fromField: string, toField: string): ExportRange | string {
  const seconds = (text: string) => Math.floor(new Date(text).getTime() / 1000);
  const from = fromField ? seconds(fromField) : 0;
  const to = toField ? seconds(toField) : 0;
  if (Number.isNaN(from) || Number.isNaN(to) || from < 0 || to < 0) return "Enter valid dates";
  if (toField && to <= from) return "The range must end after it starts";
  return { from, to };
}

// The query of one download; an open end is left out.
export function exportQuery(range: ExportRange): Record<string, string> {
  const query: Record<string, string> = {};
  if (range.from > 0) query.from = String(range.from);
  if (range.to > 0) query.to = String(range.to);
  return query;
}
