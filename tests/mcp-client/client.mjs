// The official MCP client against the running program: connects with the
// bearer token, lists the tools and calls them, and checks the answers
// against the export fixture library (docA Train, docB Paper, docC Hotel,
// docD in the trash; the tag "tax"; the contact "ACME Corp").
//
// Environment: KELVARA_MCP_URL, KELVARA_MCP_TOKEN, KELVARA_PHASE ("read",
// "write" or "scoped": the access settings the program runs with), and for
// "write" KELVARA_PNG and KELVARA_PDF (files to import).
// Exit status 0 when every check held; the failed check otherwise.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const env = process.env;
const transport = new StreamableHTTPClientTransport(new URL(env.KELVARA_MCP_URL), {
  requestInit: { headers: { Authorization: `Bearer ${env.KELVARA_MCP_TOKEN}` } },
});
const client = new Client({ name: "kelvara-test-client", version: "1.0.0" });

const call = (name, args = {}) => client.callTool({ name, arguments: args });
const record = async (name, args) => {
  const result = await call(name, args);
  assert.notEqual(result.isError, true, `${name}: ${JSON.stringify(result.content)}`);
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
};
const refusal = async (name, args) => {
  const result = await call(name, args);
  assert.equal(result.isError, true, `${name} should be refused`);
  return result.content[0].text;
};

const phases = {
  async read() {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ["search_receipts", "get_receipt", "get_receipt_file", "list_metadata"]);
    const all = await record("search_receipts", {});
    assert.equal(all.totalCount, 3);
    assert.deepEqual(all.items.map((i) => i.uid), ["docC", "docB", "docA"]);
    const tagged = await record("search_receipts", { query: "#tax", paid: true });
    assert.deepEqual(tagged.items.map((i) => i.uid).sort(), ["docA", "docC"]);
    const train = await record("get_receipt", { uid: "docA" });
    assert.equal(train.title, "Train");
    assert.equal(train.contact, "ACME Corp");
    const tags = await record("list_metadata", { type: "tags" });
    assert.deepEqual(tags.items.map((i) => i.title), ["tax"]);
    assert.equal(await refusal("get_receipt_file", { uid: "docA" }), "Receipt 'docA' has no attached file.");
    assert.equal(await refusal("create_receipt", { title: "x" }),
      "Write access is disabled. Enable it in Kelvara under Settings > MCP Server.");
  },

  async write() {
    const { tools } = await client.listTools();
    assert.equal(tools.length, 10);
    const png = readFileSync(env.KELVARA_PNG);
    const photo = await record("import_receipt", {
      data: png.toString("base64"), filename: "photo.png", properties: { title: "Photo", tags: ["travel"] },
    });
    assert.equal(photo.status, "imported", JSON.stringify(photo));
    assert.equal(photo.receipt.title, "Photo");
    const scan = await record("import_receipt", { file_path: env.KELVARA_PDF });
    assert.equal(scan.status, "imported", JSON.stringify(scan));

    const original = await call("get_receipt_file", { uid: photo.uid, original: true });
    assert.equal(original.content.length, 1);
    assert.equal(original.content[0].type, "image");
    assert.equal(original.content[0].mimeType, "image/png");
    assert.deepEqual(Buffer.from(original.content[0].data, "base64"), png);
    const file = await call("get_receipt_file", { uid: scan.uid });
    assert.equal(file.content[1].type, "resource");
    assert.equal(file.content[1].resource.uri, `kelvara://asset/${scan.uid}`);
    assert.equal(file.content[1].resource.mimeType, "application/pdf");
    const pdf = Buffer.from(file.content[1].resource.blob, "base64");
    assert.equal(pdf.subarray(0, 5).toString(), "%PDF-");
    assert.match(file.content[0].text, new RegExp(`\\(application/pdf, ${pdf.length} bytes\\)$`));

    const replaced = await record("replace_receipt_file", {
      uid: photo.uid, data: readFileSync(env.KELVARA_PDF).toString("base64"), filename: "new.pdf",
    });
    assert.equal(replaced.status, "replaced", JSON.stringify(replaced));

    const cash = await record("create_receipt", { title: "Cash", gross: "12.90", currency: "EUR", category: "Travel" });
    assert.equal(cash.category, "Travel");
    assert.equal(cash.amountsOriginal.gross, "12.9");
    const updated = await record("update_receipt", { uid: cash.uid, title: null, marked: true });
    assert.notEqual(updated.title, "Cash");
    assert.equal(updated.isMarked, true);
    assert.equal(await refusal("update_receipt", { uid: cash.uid }), "No fields to update were provided.");

    const shop = await record("create_metadata", { type: "contacts", title: "Shop", email: "shop@example.com" });
    const archived = await record("update_metadata", { type: "contacts", uid: shop.uid, archived: true });
    assert.equal(archived.archived, true);
    assert.match(await refusal("create_metadata", { type: "tags", title: "tax" }), /^A tags entry named 'tax' already exists/);

    const all = await record("search_receipts", { limit: 0 });
    assert.equal(all.totalCount, 6);
  },

  async scoped() {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.slice(4).map((t) => t.name), ["update_receipt", "replace_receipt_file"]);
    assert.ok(tools[4].description.endsWith(" Access is currently limited to the receipts selected in the app window."));
    assert.equal(await refusal("create_metadata", { type: "tags", title: "new" }),
      "The tool 'create_metadata' is disabled while access is limited to the current selection (Settings > MCP Server).");
    const metadata = await record("list_metadata", { type: "categories" });
    assert.deepEqual(metadata.items.map((i) => i.title), ["Office", "Travel"]);
  },
};

try {
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, "Kelvara");
  await phases[env.KELVARA_PHASE]();
  await client.close();
  console.log("ok");
} catch (error) {
  console.error(error?.stack ?? String(error));
  process.exit(1);
}
