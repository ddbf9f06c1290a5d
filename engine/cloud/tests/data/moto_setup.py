"""Prepares a freshly started moto server for signed S3 tests.

Creates an IAM user allowed everything, an access key for it and the test
bucket, then switches signature checking on for every later request.
Prints "<access key id> <secret>" on one line.
"""
import sys
import urllib.request

import boto3

endpoint, bucket = sys.argv[1], sys.argv[2]
session = boto3.session.Session(aws_access_key_id="setup", aws_secret_access_key="setup",
                                region_name="us-east-1")
iam = session.client("iam", endpoint_url=endpoint)
iam.create_user(UserName="tolvane")
iam.put_user_policy(UserName="tolvane", PolicyName="all",
                    PolicyDocument='{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"*","Resource":"*"}]}')
key = iam.create_access_key(UserName="tolvane")["AccessKey"]
session.client("s3", endpoint_url=endpoint).create_bucket(Bucket=bucket)
request = urllib.request.Request(endpoint + "/moto-api/reset-auth", data=b"0", method="POST",
                                 headers={"Content-Type": "text/plain"})
urllib.request.urlopen(request, timeout=10).read()
print(key["AccessKeyId"], key["SecretAccessKey"])
