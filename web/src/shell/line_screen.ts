// The address of the line screen page for an inspection, beside the editor's page.
export function lineScreenAddress(pipeline: string): string {
  return `hmi.html?${new URLSearchParams({ pipeline })}`;
}
