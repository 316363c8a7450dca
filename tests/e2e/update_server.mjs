// The loopback update service the update tests start and stop: the update check and the
// downloads on one port.
import http from 'node:http';

export const CHECK_PATH = '/lomira/api/check-update/';

// The update service and the download server on one loopback port. Answers come from
// `routes` (path without query -> {status, body, type}); every request is recorded.
export class UpdateServer {
  constructor() {
    this.routes = new Map();
    this.requests = [];
  }

  async start() {
    this.server = http.createServer((request, response) => {
      this.requests.push(request.url);
      const route = this.routes.get(request.url.split('?')[0]) || { status: 404, body: '' };
      response.writeHead(route.status, { 'Content-Type': route.type || 'application/octet-stream' });
      response.end(route.status === 204 ? undefined : route.body);
    });
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    return this;
  }

  url(pathname) {
    return `http://127.0.0.1:${this.server.address().port}${pathname}`;
  }

  checks() {
    return this.requests.filter((url) => url.startsWith(CHECK_PATH)).length;
  }

  answerCheck(status, reply) {
    this.routes.set(CHECK_PATH, { status, body: reply === undefined ? '' : JSON.stringify(reply), type: 'application/json' });
  }

  // Offers `version` with `file` at /files/{name}, signed as `signature` says.
  offer(version, { notes = null, name = `lomira_${version}_amd64.deb`, signature, file }) {
    const pathname = `/files/${name}`;
    if (file !== undefined) this.routes.set(pathname, { status: 200, body: file });
    this.answerCheck(200, { version, url: this.url(pathname), notes, signature });
  }

  async stop() {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }
}

